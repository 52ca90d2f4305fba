// The framework's text string: narrow characters, value semantics.
#pragma once

#include <string>

#include "heightconv/dialogkit/afx_types.h"

class CString {
  public:
    CString() = default;
    CString(const char* text) : m_text(text != nullptr ? text : "") {}  // NOLINT: implicit
    // Lets code that keeps its texts in std::string (the conversion routine's
    // last error) hand them to controls unchanged.
    CString(const std::string& text) : m_text(text) {}        // NOLINT: implicit
    CString(std::string&& text) : m_text(std::move(text)) {}  // NOLINT: implicit

    operator LPCTSTR() const { return m_text.c_str(); }  // NOLINT: implicit

    bool IsEmpty() const { return m_text.empty(); }

    // Loads string resource `id`; false (and the string left as it was) when
    // there is none.
    BOOL LoadString(UINT id);

    CString& operator+=(const CString& other) {
        m_text += other.m_text;
        return *this;
    }
    friend CString operator+(const CString& left, const CString& right) {
        return CString(left.m_text + right.m_text);
    }
    friend CString operator+(const CString& left, const char* right) {
        return left + CString(right);
    }
    friend bool operator==(const CString& left, const CString& right) {
        return left.m_text == right.m_text;
    }
    friend bool operator==(const CString& left, const char* right) {
        return left.m_text == (right != nullptr ? right : "");
    }

  private:
    std::string m_text;
};
