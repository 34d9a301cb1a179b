// Script extractor base: fills a structure from T-SQL script files instead
// of a live database. Holds the file list, the parser and the loading loop.
#pragma once

#include <memory>
#include <string>

#include "framework/qvrClasses.h"
#include "parse/qvrParser.h"

namespace qvr {

class TCustomScriptExtract : public TCustomExtract {
public:
    explicit TCustomScriptExtract(TComponent* AOwner = nullptr);
    ~TCustomScriptExtract() override;
    const char* ClassName() const override { return "TCustomScriptExtract"; }

    // The parser for this extractor (the base: none; a derived extractor
    // makes the parser of its server kind). Called when a structure is attached.
    virtual std::unique_ptr<TCustomParser> CreateParser();
    // Resets the container's connection options and logs the server version text.
    virtual void LogServerSettings();

    void SetOnErrorMessage(TErrorMessageEvent Handler) override;
    void SetDBStructure(TCustomDBStructure* Structure) override;
    TMsgManager* GetMessages() override;
    // Clears the structure and reads every file of ScriptFileName into it;
    // false when a file is missing or unreadable or any parse error was met
    // (the dependencies are then not linked). Never throws.
    bool ExtractDatabase() override;

    // One file name, a wildcard pattern, or several double-quoted names or
    // patterns separated by blanks. Patterns list regular files only, sorted
    // by name; they are expanded again when the extraction runs.
    void SetScriptFileName(const std::string& Value);
    const std::string& GetScriptFileName() const { return ScriptFileName; }
    const TStringList& GetFileNames() const { return FileNames; }
    TCustomParser* GetParser() const { return Parser.get(); }

    // Splits a ScriptFileName value into its items and expands each (no
    // pattern: the name itself; a pattern: the matching regular files).
    static TStringList ExpandFileNames(const std::string& Value);

    TStringList ScriptLines;
    TLoadScriptEvent OnLoadScript;

protected:
    // Run after all files were read without error: links the structure.
    virtual void LinkStructure();

    std::string ScriptFileName;
    TStringList FileNames;
    std::unique_ptr<TCustomParser> Parser;
};

}  // namespace qvr
