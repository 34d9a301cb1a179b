/*
 * Fills a structure from script files by running them through one parser. Attaching a structure
 * makes the parser and hands it the extractor's event handlers, so this has to happen before
 * ExtractDatabase. That method clears the structure, expands the file names afresh, and parses the
 * files one after another. References are checked after the last file, and dependencies are linked
 * only if nothing has failed. All files of a run share the parser and its message list, so an
 * early error still prevents linking at the end.
 */
#include "parse/qvrCustomScriptExtract.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "model/qvrDBStructure.h"

namespace qvr {

namespace {

// Case-insensitive match of a file name against a pattern with * and ?.
bool MatchPattern(std::string_view Name, std::string_view Mask)
{
    auto up = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; };
    // starM and starN remember the last "*" and how much of the name it covers. On a mismatch the
    // star takes one more character and matching resumes behind it. With "ab1b.sql" and "*b.sql"
    // the star grows over "a", "ab" and "ab1" before the rest fits.
    std::size_t n = 0, m = 0, starM = std::string_view::npos, starN = 0;
    while (n < Name.size()) {
        if (m < Mask.size() && Mask[m] == '*') {
            starM = m++;
            starN = n;
        } else if (m < Mask.size() && (Mask[m] == '?' || up(Mask[m]) == up(Name[n]))) {
            ++m;
            ++n;
        } else if (starM != std::string_view::npos) {
            m = starM + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (m < Mask.size() && Mask[m] == '*') ++m;
    return m == Mask.size();
}

void ExpandItem(const std::string& Item, TStringList& Out)
{
    // A plain name is passed on without looking at the disk; ExtractDatabase reports it if the
    // file is missing.
    if (Item.find_first_of("*?") == std::string::npos) {
        Out.push_back(Item);
        return;
    }
    const std::size_t slash = Item.find_last_of("/\\");
    const std::string dirPart = slash == std::string::npos ? std::string() : Item.substr(0, slash + 1);
    const std::string mask = slash == std::string::npos ? Item : Item.substr(slash + 1);
    if (dirPart.find_first_of("*?") != std::string::npos) return;  // patterns in folder names are not expanded
    std::error_code ec;
    std::filesystem::directory_iterator it(dirPart.empty() ? std::filesystem::path(".") : std::filesystem::path(dirPart),
                                           ec);
    if (ec) return;
    TStringList found;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::error_code fec;
        if (!it->is_regular_file(fec)) continue;
        const std::string name = it->path().filename().string();
        if (MatchPattern(name, mask)) found.push_back(name);
    }
    // Directory order is unspecified, while the parse order decides which of two equal definitions
    // is kept. Sorting makes runs repeatable.
    std::sort(found.begin(), found.end());
    for (const std::string& f : found) Out.push_back(dirPart + f);
}

}  // namespace

TCustomScriptExtract::TCustomScriptExtract(TComponent* AOwner) : TCustomExtract(AOwner)
{
    StepCount = 20;
    StepIndex = 0;
}

TCustomScriptExtract::~TCustomScriptExtract()
{
    Parser.reset();
    SetDBStructure(nullptr);
}

std::unique_ptr<TCustomParser> TCustomScriptExtract::CreateParser() { return nullptr; }

void TCustomScriptExtract::LogServerSettings()
{
    if (!DBStructure || !DBStructure->Objs) return;
    DBStructure->Objs->ConnectionOptions.Reset();
    const std::string text = DBStructure->Objs->GetServerVersionText();
    if (!text.empty()) DoLogNextLine(text);
}

void TCustomScriptExtract::SetOnErrorMessage(TErrorMessageEvent Handler)
{
    TCustomExtract::SetOnErrorMessage(Handler);
    if (Parser) Parser->OnErrorMessage = OnErrorMessage;
}

void TCustomScriptExtract::SetDBStructure(TCustomDBStructure* Structure)
{
    // The old parser goes before the structure changes. The new one is made after the base call,
    // when DBStructure already refers to the new structure.
    Parser.reset();
    TCustomExtract::SetDBStructure(Structure);
    if (DBStructure) Parser = CreateParser();
    if (Parser) {
        Parser->OnErrorMessage = OnErrorMessage;
        Parser->OnLogNextLine = OnLogNextLine;
        Parser->OnDebugMessage = OnDebugMessage;
        Parser->OnProgressUpdate = OnProgressUpdate;
    }
}

TMsgManager* TCustomScriptExtract::GetMessages() { return Parser ? Parser->Messages : nullptr; }

TStringList TCustomScriptExtract::ExpandFileNames(const std::string& Value)
{
    TStringList out;
    // The list form needs a leading quote and a blank somewhere, so one quoted name containing
    // blanks also comes this way and yields a single item.
    if (!Value.empty() && Value.front() == '"' && Value.find(' ') != std::string::npos) {
        bool inside = false;
        std::string item;
        for (char c : Value) {
            if (c == '"') {
                if (inside && !item.empty()) ExpandItem(item, out);
                item.clear();
                inside = !inside;
            } else if (inside) {
                item += c;
            }
        }
        return out;
    }
    std::string item = Value;
    if (item.size() >= 2 && item.front() == '"' && item.back() == '"') item = item.substr(1, item.size() - 2);
    if (!item.empty()) ExpandItem(item, out);
    return out;
}

void TCustomScriptExtract::SetScriptFileName(const std::string& Value)
{
    ScriptFileName = Value;
    FileNames = ExpandFileNames(Value);
}

void TCustomScriptExtract::LinkStructure()
{
    if (Parser) Parser->LinkDependencies();
}

bool TCustomScriptExtract::ExtractDatabase()
{
    TCustomExtract::ExtractDatabase();
    if (!DBStructure) {
        DoErrorMessage(std::string("DBStructure not assigned. (") + ClassName() + ") " + GetName());
        return false;
    }
    bool result = true;
    try {
        DBStructure->Clear();
        TObjs* objs = ObjsOf(DBStructure);
        const TArenaScope arena(objs ? &objs->Arena : nullptr);
        ScriptLines.clear();
        if (Parser) Parser->Messages->Clear();
        if (objs) objs->SetServerKind(ServerKind);
        LogServerSettings();
        // patterns are expanded now, so files created since they were set are found
        FileNames = ExpandFileNames(ScriptFileName);
        if (FileNames.empty()) {
            DoErrorMessage(std::string("ScriptFileName(s) is empty. (") + ClassName() + ") " + GetName());
            return false;
        }
        if (!Parser) {
            DoErrorMessage(std::string("No parser for ") + ClassName() + " " + GetName());
            return false;
        }
        const int files = static_cast<int>(FileNames.size());
        int fileIndex = 0;
        for (const std::string& file : FileNames) {
            DoExtractStage(0, "Reading", fileIndex++, files);
            // Tested after the progress call, so a stop requested in its handler takes effect
            // before the next file is read.
            if (StopRequested) {
                result = false;
                break;
            }
            bool loaded = false;
            if (OnLoadScript) {
                ScriptLines.clear();
                OnLoadScript(this, file, ScriptLines, loaded);
            } else if (!FileExists(file)) {
                DoErrorMessage("File not found: " + file);
                result = false;
                // The run goes on after a missing file so that later files still report their
                // errors, but result stays false and linking is skipped.
                continue;
            } else {
                loaded = true;
            }
            if (loaded) {
                Parser->ScriptName = file;
                if (!Parser->ParseFile(file, ObjsOf(DBStructure))) result = false;
            } else {
                DoErrorMessage("Script not load: " + file);
            }
            result = result && !Parser->Messages->HasErrors();
        }
        // After a stop some files are unread, and names they define would be reported as missing.
        if (!StopRequested) {
            // what the side refers to without defining it, now that every file is read
            Parser->CheckReferences();
            result = result && !Parser->Messages->HasErrors();
        }
        if (result) {
            DoExtractStage(0, "Linking", files, files);
            LinkStructure();
        }
    } catch (const std::exception& e) {
        DoErrorMessage(e.what());
        result = false;
    }
    return result;
}

}  // namespace qvr
