// The OLE DB connection strings of the window, and the masking of
// passwords in texts that are logged or shown.
#pragma once

#include <string>
#include <string_view>

namespace qvr {

// One value as it may stand after "Key=" in an OLE DB connection string.
// A value with a ';', a quote, or blanks at either end is put in quotes
// (double quotes, or single quotes when it holds a double quote and no
// single one; else double quotes with inner double quotes doubled), so it
// cannot end its key or add another. Any other value is returned unchanged.
std::string QuoteConnectionValue(std::string_view Value);

// "Provider=SQLOLEDB;Initial Catalog=<Database>;" then "Data Source=<Server>;"
// when a server is named, then for Windows authentication
// "Integrated Security=SSPI;Persist Security Info=False;", otherwise
// "Persist Security Info=True;" with "User ID=<User>;" and "Password=<Password>;"
// each only when given. Values pass through QuoteConnectionValue.
std::string BuildConnectionString(bool WindowsAuth, const std::string& Server, const std::string& Database,
                                  const std::string& User, const std::string& Password);

// Text with the value of every "Password=" or "PWD=" key (any case, quoted
// or not) replaced by "********".
std::string MaskConnectionPasswords(std::string_view Text);

// Text with every occurrence of Secret replaced by "********" (nothing
// happens for an empty Secret).
std::string MaskSecret(std::string_view Text, std::string_view Secret);

}  // namespace qvr
