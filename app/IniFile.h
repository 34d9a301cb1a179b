// A small INI file reader and writer for the window's settings. It behaves
// like the platform's INI files: section and key names are compared without
// regard to case, values are trimmed, the first of several equal sections or
// keys wins, lines it does not understand are kept as they are, and the file
// is written with CR LF line breaks.
#pragma once

#include <string>
#include <vector>

namespace qvr {

class TIniFile {
public:
    // Loads FileName when it can be read; a missing or unreadable file
    // leaves the settings empty, so every read gives its default.
    explicit TIniFile(std::string FileName);

    const std::string& FileName() const { return FFileName; }
    // Empty after a clean load (or when there was no file to load).
    const std::string& LoadError() const { return FLoadError; }

    bool SectionExists(const std::string& Section) const;
    bool ValueExists(const std::string& Section, const std::string& Key) const;

    std::string ReadString(const std::string& Section, const std::string& Key, const std::string& Default) const;
    // The value read as a decimal integer; Default when missing or not a number.
    long long ReadInteger(const std::string& Section, const std::string& Key, long long Default) const;
    // Read as an integer, any non-zero value meaning True.
    bool ReadBool(const std::string& Section, const std::string& Key, bool Default) const;

    // A line break inside Value would start a new line in the file; it is
    // written as a blank instead.
    void WriteString(const std::string& Section, const std::string& Key, const std::string& Value);
    void WriteInteger(const std::string& Section, const std::string& Key, long long Value);
    // Written as "1" or "0".
    void WriteBool(const std::string& Section, const std::string& Key, bool Value);

    // The whole file text as it would be written.
    std::string GetText() const;
    // Writes the file; false and Error when it cannot be written.
    bool UpdateFile(std::string& Error) const;

private:
    struct TEntry {
        std::string Key;    // empty for a kept line that is not a key
        std::string Value;  // value, or the kept line itself
        bool IsKey = false;
    };
    struct TSection {
        std::string Name;
        std::vector<TEntry> Entries;
    };

    void Parse(const std::string& Text);
    const TEntry* FindEntry(const std::string& Section, const std::string& Key) const;
    const TSection* FindSection(const std::string& Section) const;

    std::string FFileName;
    std::string FLoadError;
    std::vector<std::string> FHeader;  // lines before the first section
    std::vector<TSection> FSections;
};

}  // namespace qvr
