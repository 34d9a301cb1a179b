/*
 * Puts connection strings together from separate values and, going the other way, scans text for
 * password keys to hide. BuildConnectionString passes the database, server, user and password
 * through QuoteConnectionValue. MaskConnectionPasswords follows the same quoting, so a ';' inside
 * a quoted password does not end it early. Both masking functions share one mask.
 */
#include "ConnectionString.h"

#include "framework/qvrText.h"

namespace qvr {

namespace {

// The length is fixed, so a masked text does not tell how long the password was.
constexpr std::string_view kMask = "********";

// Without the cast, bytes above 127 would be negative where char is signed and would count as
// blanks.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

}  // namespace

std::string QuoteConnectionValue(std::string_view Value)
{
    bool needs = !Value.empty() && (IsBlank(Value.front()) || IsBlank(Value.back()));
    bool hasDouble = Value.find('"') != std::string_view::npos;
    bool hasSingle = Value.find('\'') != std::string_view::npos;
    needs = needs || hasDouble || hasSingle || Value.find(';') != std::string_view::npos;
    if (!needs)
        return std::string(Value);
    // Single quotes need no doubling here: a"b becomes 'a"b'.
    if (hasDouble && !hasSingle)
        return "'" + std::string(Value) + "'";
    // With both kinds present the inner double quotes are doubled: it's "x" becomes "it's ""x""".
    return "\"" + ReplaceAll(std::string(Value), "\"", "\"\"") + "\"";
}

std::string BuildConnectionString(bool WindowsAuth, const std::string& Server, const std::string& Database,
                                  const std::string& User, const std::string& Password)
{
    std::string s = "Provider=SQLOLEDB;Initial Catalog=" + QuoteConnectionValue(Database) + ";";
    if (!Server.empty())
        s += "Data Source=" + QuoteConnectionValue(Server) + ";";
    // With Windows authentication, User and Password are ignored even when given.
    if (WindowsAuth) {
        s += "Integrated Security=SSPI;";
        s += "Persist Security Info=False;";
    } else {
        s += "Persist Security Info=True;";
        if (!User.empty())
            s += "User ID=" + QuoteConnectionValue(User) + ";";
        if (!Password.empty())
            s += "Password=" + QuoteConnectionValue(Password) + ";";
    }
    return s;
}

std::string MaskConnectionPasswords(std::string_view Text)
{
    std::string out;
    std::size_t i = 0;
    while (i < Text.size()) {
        // A key starts the text or follows a ';' (blanks allowed between).
        std::size_t keyStart = i;
        while (keyStart < Text.size() && Text[keyStart] == ' ')
            ++keyStart;
        std::size_t eq = Text.find('=', keyStart);
        std::size_t semi = Text.find(';', keyStart);
        bool isPassword = false;
        if (eq != std::string_view::npos && (semi == std::string_view::npos || eq < semi)) {
            std::string key = Trim(Text.substr(keyStart, eq - keyStart));
            // Only the last word counts, so "... Password=x" inside a sentence is found too.
            std::size_t blank = key.find_last_of(" \t");
            if (blank != std::string::npos)
                key = key.substr(blank + 1);
            isPassword = SameText(key, "Password") || SameText(key, "PWD");
        }
        if (!isPassword) {
            // A part that is no password is copied unchanged, its ';' included, so the next turn
            // starts at a new key.
            std::size_t end = semi == std::string_view::npos ? Text.size() : semi + 1;
            out.append(Text.substr(i, end - i));
            i = end;
            continue;
        }
        out.append(Text.substr(i, eq + 1 - i));
        out.append(kMask);
        // Skip the value: quoted (with doubled quotes inside) or up to the next ';'.
        std::size_t v = eq + 1;
        while (v < Text.size() && Text[v] == ' ')
            ++v;
        if (v < Text.size() && (Text[v] == '"' || Text[v] == '\'' || Text[v] == '{')) {
            char close = Text[v] == '{' ? '}' : Text[v];
            ++v;
            while (v < Text.size()) {
                if (Text[v] == close) {
                    // A doubled closing character belongs to the value, so "a"";b" is skipped as
                    // one value. If the closing one never comes, the rest of the text is dropped.
                    if (v + 1 < Text.size() && Text[v + 1] == close) {
                        v += 2;
                        continue;
                    }
                    ++v;
                    break;
                }
                ++v;
            }
            std::size_t end = Text.find(';', v);
            // Stops at the ';' itself, not after it: the next turn finds an empty part there and
            // copies the ';' to the output.
            i = end == std::string_view::npos ? Text.size() : end;
        } else {
            std::size_t end = Text.find(';', v);
            i = end == std::string_view::npos ? Text.size() : end;
        }
    }
    return out;
}

std::string MaskSecret(std::string_view Text, std::string_view Secret)
{
    return MaskWholeValue(Text, Secret, kMask);
}

}  // namespace qvr
