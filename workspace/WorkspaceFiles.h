#pragma once
// File operations of the configuration tree and where kestrix finds its
// shipped data. Paths are Windows-1251 with "/" separators, as everywhere.
#include <string>
#include <string_view>

// Renames or moves the file or folder From to To, failing (false) when To
// exists already, without a gap in which another program could create To in
// between: an existing file or folder is never replaced. A rename that changes
// only the letter case is a real rename here.
bool RenameNoReplace(std::string_view From, std::string_view To);

// A folder of the data shipped with the program ("Templates/IPCams/",
// "help/"): beside the program file, else in the installed share folder
// (../share/kestrix/ from the program's folder). Ends with "/"; the first
// candidate when neither exists.
std::string ShippedDataFolder(std::string_view Relative);
