// Replacing a file the user may have, touching only what this run made, with
// the one target policy the converters use (the original's CreateAtKeep).
//
// A ReplacementFile writes new content for a target into a temporary of the
// run's own and puts it at the target's name in one step when it is complete.
// The old file stays byte for byte until then, and a run that fails, is
// interrupted or is killed leaves it as it was, and leaves no new file where
// there was none.
//
// Calling sequence and states:
//
//     ReplacementFile replacement;              // Idle
//     if (!replacement.Begin(target))           // Idle -> Begun, or stays Idle
//         report(replacement.Error());          //   (nothing changed on disk)
//     write the content through replacement.File();
//     if (!replacement.Keep())                  // Begun -> Kept, or -> Discarded
//         report(replacement.Error());          //   (the old file as it was)
//     ...or replacement.Discard();              // Begun -> Discarded
//     // the destructor discards a replacement still Begun
//
//   Idle       nothing held, nothing made. Begin is the only call that acts.
//   Begun      the target is held (when it exists: an exclusive open of it,
//              kept in a scoped guard, which keeps every other opener out, a
//              second run on the same target included) and the temporary is
//              open, empty, for reading and writing at offset 0.
//   Kept       the complete temporary is at the target's name; the hold and
//              the temporary's handle are closed. Terminal.
//   Discarded  the temporary is gone and the hold closed. Terminal.
//   Begin on a Kept or Discarded object starts a new replacement; Begin on a
//   Begun one discards it first. Keep and Discard outside Begun do nothing;
//   Keep then fails with FileError::InvalidFile.
//
// The temporary, provably the run's own:
//   * Linux: an unnamed file (O_TMPFILE) in the target's directory. It has no
//     name until Keep links it into place, so no other program can open it,
//     and a run that dies before Keep leaves nothing of it. Keep of a missing
//     target links it at the target's name (linkat, which never replaces); of
//     an existing one, links it under a fresh name of the temporary form below
//     and exchanges that name with the target's (see "The last check"), with
//     SIGINT, SIGTERM and SIGHUP blocked meanwhile, so only SIGKILL in that
//     instant can leave a file under the fresh name (and the next
//     replacement in that directory clears it, see below).
//   * POSIX without O_TMPFILE (some FUSE and network file systems): a fresh
//     name of the form ".~lt" followed by 12 hexadecimal digits, in the
//     target's directory, created exclusively (never an existing file) and
//     held by an exclusive lock for the run's life. Its length does not depend
//     on the target's, so every valid target name can be replaced.
//   * Windows: such a name, created exclusively and opened without sharing,
//     marked for deletion while the run lives (FileDispositionInfo), so that
//     a run that dies leaves nothing; Keep clears the mark and renames it over
//     the target through its own handle (FileRenameInfo).
//   Every temporary carries our mark (POSIX: the extended attribute
//   user.leveltools.temporary, taken off the file once it is in place) and
//   is locked while its run lives. Nothing is ever removed by its name's form
//   alone: CreateTemporary clears from the target's directory only what a
//   run killed outright left, a regular file with a name of the temporary
//   form that carries the mark and that no live run holds; a file system
//   without extended attributes keeps such leftovers for the user to remove.
//   A user's "DEST.~123-0" or unmarked ".~lt0123456789ab" always stays.
//
// What the target is, and what Keep does to it:
//   * A regular file: replaced. The new file keeps
//     the old one's owner and group where the caller may set them
//     (set-user-id and set-group-id bits are dropped when it may not), its
//     mode, its extended attributes and with them its access control list.
//     The extended attributes go as Debian's /etc/xattr.conf says, the rules
//     `cp --preserve=xattr` follows, embedded so that every machine copies
//     the same whether the file is there or not: its "skip" entries never
//     (XFS's trusted.SGI_*, xfsroot.*, user.Beagle.*, security.evm, afs.*),
//     its "permissions" entries (the ACLs) with the mode; and never the file
//     capabilities (security.capability), which the kernel itself drops on
//     any write to a file, so that new content never runs with privileges
//     given to the old, nor our mark. A file system that cannot take one of
//     these (no chmod on FAT through FUSE, no extended attributes) keeps
//     what it can; only content that cannot be written makes Keep fail. On
//     Windows it keeps the old file's attributes (hidden, system, archive)
//     and its access control list; its owner is the run's.
//   * A file with several hard links: the name given is
//     replaced, and the file's other names keep the old content (an atomic
//     replacement cannot change them too), so nothing of it is lost.
//   * Missing: nothing appears at the name before Keep, which puts the
//     complete file there without replacing anything: a name created
//     meanwhile stays, and Keep fails with FileError::AlreadyExists.
//   * A symbolic link: replaced by the new file at Keep; the file it led to
//     stays as it was. (The converters write through a link: they resolve
//     it first, see ReplacingOutput.)
//   * A directory, a device, a FIFO, a read-only file (owner's write bit
//     clear), a file another opener holds: Begin fails and changes nothing.
//     A umask that clears the owner's write bit (0222, 0277) gives the new
//     file the mode it says; the temporary is the run's to write all the same.
//
// Where the directory takes no new name in the target's place: an existing
// target the run may write, in a directory it may not write, in a sticky
// directory (a shared one such as /tmp) when the target is another user's
// and the directory not the run's either, or in an append-only or immutable
// directory (chattr +a, +i). Rename and unlink are refused there, while the
// programs' own opens for writing (raw2tga's and ORLIVAN's truncating
// open) write the file in place. Begin finds this out before any work (the
// directory's flags, access and sticky bit, and a temporary that cannot be
// made beside the target; on Windows, a folder that refuses a new file):
//   * the temporary then lies elsewhere, unnamed ($TMPDIR or /tmp with
//     O_TMPFILE, else memory; Windows: the user's temporary folder, marked
//     for deletion), and Keep, once the new content is complete, writes it
//     into the held file from its start, cuts the file to the new length
//     and flushes it, with the signals above blocked. The file stays what it
//     is: its owner, mode, attributes and hard links.
//     The old content is at risk only as an open for writing puts it at risk: a write
//     that fails on the way (a full disk) leaves the file in part.
//   * a missing target in an append-only directory without unnamed files
//     gets its content the same way, into the name Keep creates then
//     (never replacing); a failure on the way leaves that file in part,
//     as an open for writing would, since nothing can be removed there.
//   * a refusal that leaves no way at all is found at Begin, before any
//     work, with the error of a target that cannot be created: a missing
//     target where no new name can be made, a link where it cannot be
//     replaced, a target the run may not write.
//   * no temporary is ever made where it could not be removed again, so no
//     copy of the temporary form is left that nothing can clear.
//
// Only what is ours, where we checked (POSIX):
//   * What a run removes by name (a named temporary, at Discard and in the
//     signal handler below) goes only while the name
//     still refers to it, device and inode: the name is first renamed aside to
//     a fresh name of the temporary form (never replacing), the file found
//     there is tested and then unlinked, and a file another program had saved
//     at the name just before goes back to it. The target itself is never
//     created or removed by name.
//   * The last check and the rename are one step where the kernel and the file
//     system have renameat2(RENAME_EXCHANGE) (ext4, XFS, Btrfs, tmpfs and F2FS
//     among others, on Linux 3.15 and later): Keep exchanges the temporary's
//     name with the target's and tests what came out; the held file (or the
//     link checked) is unlinked, and anything else (a file another program
//     saved there by rename in the meantime) is exchanged back, and Keep fails
//     with SharingViolation, the other file as it was. The old file leaves
//     marked, so a kill in that instant leaves what the sweep clears.
//
// What remains elsewhere:
//   * POSIX file systems without RENAME_EXCHANGE (some FUSE and network file
//     systems answer EINVAL; kernels before 3.15 ENOSYS): the target is
//     tested and then renamed over, two steps, and a file saved there by
//     rename between them is replaced. Without RENAME_NOREPLACE the fresh
//     name a removal renames to is tested first; nobody else knows it.
//   * Windows: the hold (no sharing) keeps any other program from renaming
//     or deleting the held file, but a file cannot be replaced while open,
//     so the hold ends just before Keep's rename through the temporary's
//     handle: a file another program saves there by rename in that instant
//     is replaced.
//   * Should a second file be saved at the name in the instant between the
//     two exchanges, or between a removal's rename aside and its putting
//     back, that file stays under the fresh name, never removed (it carries
//     no mark).
//
// Durability: what a power cut or a system crash may take.
//   * Begin makes nothing durable.
//   * Writes through File() are not durable by themselves; a cut before
//     Keep finds the old file (or no file).
//   * Keep flushes the temporary's content, size and the attributes copied
//     onto it (fsync; Windows: FlushFileBuffers) before it takes the name,
//     so whenever the new name survives a cut, the whole new content does.
//     Then it flushes the target's directory (FileServices::FlushEntry:
//     fsync of the directory; Windows: FlushFileBuffers of the folder where
//     the file system allows it), so that Keep's success means the new file
//     is on the disk. Between the rename and that flush a cut leaves the old
//     file or the new one, never a part and never nothing.
//   * Keep always flushes the directory itself (the original's
//     EntryFlush::Now): a converter writes one file a run, so there is
//     nothing to flush once for many.
//   * Keep false in state Discarded: nothing changed, the old file stays.
//     Keep false in state Kept: the directory flush failed; the new file has
//     the name, but a cut may still give the old one back.
//   * The POSIX leftovers' mark is taken off after the rename; a cut may
//     leave it on the placed file, where it does nothing (a leftover also
//     needs the temporary name form).
//   The crash-state walks (testing/crash_states.h) check these rules for
//   every state a cut may leave, in the POSIX model written there.
//
// Signals (POSIX): a program that calls InstallReplacementSignalCleanup() at
// start ends on SIGINT, SIGTERM and SIGHUP by removing what its live
// replacements made (a named temporary) and dying of the same signal, so its
// parent sees the usual status (128 + signal in a shell). SIGXFSZ is ignored,
// so that a write past the file size limit (ulimit -f) fails as a full disk
// does and the caller reports it. The handler is async-signal-safe: it reads
// a fixed table that Begin, Keep and Discard fill with signals blocked.
//
// Interrupts (Windows): the same call installs a console control handler.
// Ctrl+C, Ctrl+Break, a closed console window, a logoff or a shutdown end
// the run with STATUS_CONTROL_C_EXIT (Windows' own status for a program
// Ctrl+C ends; its low byte, 58, under Wine), never 0, after it has deleted
// what the live replacements made: the temporaries (which the end of
// the run would delete anyway; deleted first, so that none is left when a
// parent sees the end). The handler runs on a thread of the system's, so the
// table has a lock: Begin, Keep and Discard hold it for their steps, and an
// entry whose handle has gone is matched by the file's identity, as POSIX
// matches device and inode. Ctrl+C ignored by whoever started the run stays
// ignored. TerminateProcess and Wine's SIGTERM and SIGKILL end a run without
// it: the temporaries go with the run.
//
// Around the replacement, in the files named:
//   * Standard descriptors (standard_descriptors.h): every program fills a
//     closed descriptor 0, 1 or 2 before it opens anything, so neither the
//     hold nor the temporary is ever standard output or error, where a
//     program's messages would go into the new file.
//   * Sources (file_services.h, Sharing): a file is read with the sharing
//     of the C runtime's stream opens, so a source another program holds
//     open for writing is read (Windows); a target so held cannot be
//     replaced (Begin fails: the hold is exclusive).
//
// The file services underneath (file_services.h), each failable by tests:
//   CreateTemporary(target, kind, &temporary)  the temporary above, beside
//       `target`, or elsewhere where its directory takes no new name
//       (TemporaryFile::inPlace)
//   Replace(temporary, target, kind, hold)  Keep's one step; it consumes the
//       temporary (kept or discarded, its handle closed) and the hold
//       (closed whatever the outcome: after the new file is in place on
//       POSIX, just before the rename on Windows); the temporary is flushed
//       before it takes the name
//   FlushEntry(target)                   Keep's flush of the target's directory
//   DiscardTemporary(temporary)          closes it and removes its name, if any
//   Inspect(path, &kind)                 what a name is, links not followed
#pragma once

#include <string>

#include "heightconv/system/file_services.h"
#include "heightconv/system/scoped_handles.h"

namespace heightconv::system {

class ReplacementFile {
  public:
    enum class State { Idle, Begun, Kept, Discarded };

    ReplacementFile() = default;
    ~ReplacementFile();  // Discard() when still Begun
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // Holds `target` and creates the temporary. False, with nothing changed
    // on disk and the state Idle, when the target cannot be replaced or the
    // temporary cannot be made; Error() tells why.
    bool Begin(const char* target);

    // The temporary's handle, open for reading and writing; only while Begun.
    // The object owns it: write through it, never close it.
    Handle File() const { return temporary_.file; }

    // Puts the complete temporary at the target's name and flushes it there
    // (see above). False, with the temporary discarded and the old file as
    // it was, when that cannot be done; false in state Kept when only the
    // folder's flush failed.
    bool Keep();
    // Removes what the replacement made and ends the hold.
    void Discard();

    State GetState() const { return state_; }
    // Whether the target existed (as a file) when Begin held it.
    bool TargetExisted() const { return kind_ == ReplaceTarget::HeldFile; }
    // The reason of the last failure of Begin or Keep.
    FileError Error() const { return error_; }

  private:
    bool Fail(FileError error);

    std::string target_;
    TemporaryFile temporary_;
    ScopedFile hold_;
    ReplaceTarget kind_ = ReplaceTarget::Missing;
    int temporarySlot_ = -1;  // its entry in the signal cleanup table
    State state_ = State::Idle;
    FileError error_ = FileError::None;
};

// Installs the SIGINT, SIGTERM and SIGHUP cleanup and ignores SIGXFSZ; on
// Windows, the console control handler (see above). Once per program, before
// its first replacement.
void InstallReplacementSignalCleanup();

}  // namespace heightconv::system
