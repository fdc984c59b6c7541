#pragma once
// Text at the boundaries of the core. Inside, text is std::string holding
// Windows-1251 bytes (files and the wire carry them unchanged); Qt windows show
// Unicode and file names on disk are UTF-8. All functions are thread-safe.
#include <QString>
#include <string>
#include <string_view>

// Windows-1251 bytes -> Unicode, every byte mapped (0x98, unassigned, to U+0098).
QString AnsiToQString(std::string_view Ansi);
// Unicode -> Windows-1251 bytes; a character the code page cannot hold becomes "?".
std::string QStringToAnsi(const QString& Text);

// A path held as Windows-1251 bytes -> the UTF-8 bytes the file system uses.
std::string ToFsPath(std::string_view AnsiPath);
// A UTF-8 path from the file system -> Windows-1251 bytes ("?" for what 1251 lacks).
// Invalid UTF-8 sequences become "?" as well.
std::string FromFsPath(std::string_view FsPath);

// Lower and upper case of one Windows-1251 byte (Latin and Cyrillic letters),
// and of whole strings: the case rules of Windows for this code page.
char AnsiLowerChar(char C);
char AnsiUpperChar(char C);
std::string AnsiLowerCase(std::string_view Text);
std::string AnsiUpperCase(std::string_view Text);
// True when A and B are equal without regard to letter case.
bool AnsiSameText(std::string_view A, std::string_view B);
// True when Text begins with Prefix without regard to letter case (as above).
bool StartsWithNoCase(std::string_view Text, std::string_view Prefix);
