/*
 * Keeps an INI file in memory as its header lines and an ordered list of sections, each with its
 * lines in order, so that comments, blank lines and unknown keys outlast a save. The constructor
 * loads and parses; the Read methods look up the first matching section and key and fall back to
 * the default. The Write methods change memory only, and nothing reaches the disk until UpdateFile
 * writes the whole text.
 */
#include "IniFile.h"

#include "framework/qvrText.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

namespace qvr {

namespace {

// A whole decimal number with an optional sign, nothing else.
bool ParseInteger(const std::string& Text, long long& Value)
{
    // from_chars takes a minus but no plus, hence the skip. It stops at the first character that
    // does not fit, so ptr == last rejects "12px"; an overflowing number comes back as an error.
    const char* first = Text.data();
    const char* last = first + Text.size();
    if (first != last && *first == '+')
        ++first;
    if (first == last)
        return false;
    auto [ptr, ec] = std::from_chars(first, last, Value);
    return ec == std::errc() && ptr == last;
}

}  // namespace

TIniFile::TIniFile(std::string FileName) : FFileName(std::move(FileName))
{
    if (FFileName.empty() || !FileExists(FFileName))
        return;
    std::string bytes;
    // A failed read leaves its reason in FLoadError and no sections, so the Read methods give
    // their defaults.
    if (!ReadFileBytes(FFileName, bytes, FLoadError))
        return;
    std::string text = DecodeText(bytes).Text;
    // A byte-order mark written twice decodes to a leading U+FEFF; the next
    // write would turn it into the mark and change what the first line is.
    while (StartsWith(text, "\xEF\xBB\xBF"))
        text.erase(0, 3);
    Parse(text);
}

void TIniFile::Parse(const std::string& Text)
{
    for (const std::string& raw : SplitLines(Text)) {
        std::string line = Trim(raw);
        if (line.size() >= 2 && line.front() == '[' && line.find(']') != std::string::npos) {
            TSection s;
            s.Name = Trim(std::string_view(line).substr(1, line.find(']') - 1));
            FSections.push_back(std::move(s));
            continue;
        }
        TEntry e;
        std::size_t eq = line.find('=');
        // The first '=' splits the line, so "a=b=c" is key a with value b=c. A line starting with
        // '=' is not a key.
        if (!line.empty() && line.front() != ';' && line.front() != '#' && eq != std::string::npos && eq > 0) {
            e.Key = Trim(std::string_view(line).substr(0, eq));
            e.Value = Trim(std::string_view(line).substr(eq + 1));
            e.IsKey = !e.Key.empty();
        }
        // The raw line is kept, so an indented comment is written back as it was. Key lines are
        // rebuilt instead: " Width = 900" becomes "Width=900".
        if (!e.IsKey) {
            e.Key.clear();
            e.Value = raw;
        }
        // Lines ahead of the first section are kept for writing, but lookups do not see them, even
        // if they look like keys.
        if (FSections.empty())
            FHeader.push_back(raw);
        else
            FSections.back().Entries.push_back(std::move(e));
    }
}

const TIniFile::TSection* TIniFile::FindSection(const std::string& Section) const
{
    std::string name = Trim(Section);
    for (const TSection& s : FSections)
        if (SameText(s.Name, name))
            return &s;
    return nullptr;
}

const TIniFile::TEntry* TIniFile::FindEntry(const std::string& Section, const std::string& Key) const
{
    const TSection* s = FindSection(Section);
    if (!s)
        return nullptr;
    std::string key = Trim(Key);
    for (const TEntry& e : s->Entries)
        if (e.IsKey && SameText(e.Key, key))
            return &e;
    return nullptr;
}

bool TIniFile::SectionExists(const std::string& Section) const { return FindSection(Section) != nullptr; }

bool TIniFile::ValueExists(const std::string& Section, const std::string& Key) const
{
    return FindEntry(Section, Key) != nullptr;
}

std::string TIniFile::ReadString(const std::string& Section, const std::string& Key,
                                 const std::string& Default) const
{
    const TEntry* e = FindEntry(Section, Key);
    return e ? e->Value : Default;
}

long long TIniFile::ReadInteger(const std::string& Section, const std::string& Key, long long Default) const
{
    const TEntry* e = FindEntry(Section, Key);
    long long v = 0;
    return e && ParseInteger(e->Value, v) ? v : Default;
}

bool TIniFile::ReadBool(const std::string& Section, const std::string& Key, bool Default) const
{
    const TEntry* e = FindEntry(Section, Key);
    long long v = 0;
    // Any number but 0 is true; the word "true" is not a number and gives Default.
    return e && ParseInteger(e->Value, v) ? v != 0 : Default;
}

void TIniFile::WriteString(const std::string& Section, const std::string& Key, const std::string& Value)
{
    std::string value = Value;
    // A line break inside a value would start a new line in the file, which could then be parsed
    // as another key or section. The trimming below matches Parse, so the stored value reads back
    // unchanged.
    for (char& c : value)
        if (c == '\r' || c == '\n')
            c = ' ';
    value = Trim(value);
    std::string key = Trim(Key);
    TSection* s = const_cast<TSection*>(FindSection(Section));
    if (!s) {
        FSections.push_back(TSection{Trim(Section), {}});
        // Taken after push_back, which may move the sections.
        s = &FSections.back();
    }
    for (TEntry& e : s->Entries)
        if (e.IsKey && SameText(e.Key, key)) {
            e.Value = value;
            return;
        }
    // New keys go after the last key of the section, before trailing blank lines.
    auto pos = s->Entries.end();
    // A comment line ends the walk back: after Width=900, a note and a blank line, the new key
    // lands between the note and the blank.
    while (pos != s->Entries.begin() && !(pos - 1)->IsKey && Trim((pos - 1)->Value).empty())
        --pos;
    s->Entries.insert(pos, TEntry{key, value, true});
}

void TIniFile::WriteInteger(const std::string& Section, const std::string& Key, long long Value)
{
    WriteString(Section, Key, std::to_string(Value));
}

void TIniFile::WriteBool(const std::string& Section, const std::string& Key, bool Value)
{
    WriteString(Section, Key, Value ? "1" : "0");
}

std::string TIniFile::GetText() const
{
    std::string out;
    for (const std::string& line : FHeader)
        out += line + "\r\n";
    for (const TSection& s : FSections) {
        out += "[" + s.Name + "]\r\n";
        for (const TEntry& e : s.Entries)
            out += (e.IsKey ? e.Key + "=" + e.Value : e.Value) + "\r\n";
    }
    return out;
}

bool TIniFile::UpdateFile(std::string& Error) const
{
    // Written beside the file and renamed over it, so that a failed write
    // never leaves the old settings half overwritten.
    std::string temp = FFileName + ".tmp";
    if (!WriteTextFile(temp, GetText(), Error)) {
        std::remove(temp.c_str());
        return false;
    }
    if (std::rename(temp.c_str(), FFileName.c_str()) != 0) {
        // The message is built before std::remove, which could change errno.
        Error = "cannot replace " + FFileName + ": " + std::strerror(errno);
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace qvr
