# The props move in awk, as a user without KESTRAM might write it.
BEGIN { RS = "\r\n"; ORS = "\r\n"; countdown = -10 }
{
    if (toupper($0) == "\tPROP") countdown = 6
    else if (countdown == 0) $0 = sprintf("\t\t%f", $0 + x)
    else if (countdown == -2) $0 = sprintf("\t\t%f", $0 + z)
    print
    countdown--
}
