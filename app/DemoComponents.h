// The non-visual components of the main window, placed and wired together,
// with the few operations the window drives them through. Every event of
// every component goes to the window's log, error and progress handlers.
#pragma once

#include "compare/qvrCompareSources.h"
#include "framework/qvrText.h"

#include <functional>
#include <memory>
#include <set>
#include <string>

namespace qvr {

class TObject;
class TServerConnection;
class TDBStructure;
class TQuarvex;
class TQVRConnectionADO;
class TMSSQLExec;
class TCustomExtract;
class TDataMdMS;

struct TDemoHandlers {
    std::function<void(TObject* Sender, const std::string& LogText)> LogNextLine;
    std::function<void(TObject* Sender, const std::string& ErrText)> ErrorMessage;
    std::function<void(TObject* Sender, int Value, int MaxValue)> ProgressUpdate;
};

class TDemoComponents {
public:
    explicit TDemoComponents(TDemoHandlers Handlers);
    ~TDemoComponents();
    TDemoComponents(const TDemoComponents&) = delete;
    TDemoComponents& operator=(const TDemoComponents&) = delete;

    // The version the structures and the executor work with.
    void SetServerVersion(int Version);

    // Reads one side from a script file (the extractor clears the structure
    // itself). False when the file is missing or the extractor reported an
    // error; the side's report says which.
    bool ExtractScript(bool Master, const std::string& FileName);

    // What the last reading of each side gave (not attempted before the
    // first Extract).
    const TSideReport& Report(bool Master) const;
    // Records that the side could not be read (a connection that failed).
    void FailSide(bool Master, const std::string& Error);
    // Why Compare must not run now (a side that failed to read, or only one
    // side read), naming the side and its first error; empty when it may.
    std::string CompareBlockReason() const;

    // The ODBC driver the connections translate their strings for
    // (FreeTDS unless set).
    void SetODBCDriver(const std::string& Driver);

    // Puts another client connection (not owned; nullptr: the data
    // module's own) in place of one side's; tests use a replay connection.
    void SetConnection(bool Master, TServerConnection* Connection);

    // Puts another database extractor (not owned; nullptr: the placed one)
    // in place of one side's.
    void SetDBExtractor(bool Master, TCustomExtract* Extractor);
    // Whether the side's database extractor can read a catalog (the base
    // extractor, which reads nothing, cannot).
    bool CatalogExtractionAvailable(bool Master) const;
    // Opens the side's connection with ConnectionString; false and Error
    // (the connection's message) when it cannot be opened.
    bool OpenConnection(bool Master, const std::string& ConnectionString, std::string& Error);
    void CloseConnection(bool Master);
    // Clears the side's structure and reads the open database into it.
    bool ExtractDatabase(bool Master);

    // Compares the two structures into the executor's statement list,
    // leaving out the objects LeaveOut names (and their dependents), then
    // appends the script to Lines. The objects of both sides and what the
    // comparison made of them go to Result. Errors raised here reach the caller.
    void Compare(TStringList& Lines, const std::set<TObjectRef>& LeaveOut, TCompareResult& Result);
    // True when the executor holds statements that may be run.
    bool HasRunnableScript() const;
    // Runs the statements of the last Compare on the target connection.
    bool Execute();

    // The components as placed on the window.
    TDataMdMS* DataMdMS() const;
    TDBStructure* DBStructure1() const;
    TDBStructure* DBStructure2() const;
    TQuarvex* Quarvex1() const;
    TQVRConnectionADO* QVRConnectionADO1() const;
    TQVRConnectionADO* QVRConnectionADO2() const;
    TMSSQLExec* MSSQLExec1() const;
    TCustomExtract* MSSQLDBExtract1() const;
    TCustomExtract* MSSQLDBExtract2() const;

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};

}  // namespace qvr
