/*
 * Creates and wires the components behind the window, and runs its three steps: read both sides,
 * compare them, execute the resulting script. A side is read from a script file or a database into
 * its own structure, and its outcome goes into a per-side report. Compare sets the two structures
 * against each other and leaves the statements in the executor, which sends them over the target
 * connection. Compare does not look at the reports, so a caller asks CompareBlockReason first, and
 * Execute only has something to run after a Compare. The handlers, the reports and the Recording
 * pointer are shared by all of these steps.
 */
#include "DemoComponents.h"

#include "DataModuleAdo.h"
#include "access/qvrConnection_ADO.h"
#include "compare/qvrQuarvex.h"
#include "exec/qvrMSSQLExec.h"
#include "extract/qvrMSSQLDatabaseExtract.h"
#include "framework/qvrClasses.h"
#include "model/qvrDBStructure.h"
#include "parse/qvrMSSQLScriptExtract.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <typeinfo>

namespace qvr {

namespace {

// The database extractor of one side, reading through Connection.
TCustomExtract* CreateDBExtract(TComponent* Owner, const char* Name, TQVRCustomConnection* Connection)
{
    // Owner destroys the extractor, so callers keep the returned pointer without deleting it.
    auto* e = new TMSSQLDBExtract(Owner);
    e->SetName(Name);
    e->SetQVRConnection(Connection);
    return e;
}

// Tells when a component it watches is destroyed.
class TReferenceWatch : public TComponent {
public:
    // Called with the dying component; it may only compare the pointer, as the object is already
    // being torn down.
    std::function<void(TComponent*)> OnRemove;

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override
    {
        if (Operation == opRemove && OnRemove)
            OnRemove(AComponent);
    }
};

// The base extractor reads nothing (its ExtractDatabase only answers False).
bool IsStandIn(const TCustomExtract* Extractor) { return !Extractor || typeid(*Extractor) == typeid(TCustomExtract); }

// Hands the component back with its static type, so that it can be created, named and stored
// within one member initializer.
template <class T>
T* Named(T* Component, const char* Name)
{
    Component->SetName(Name);
    return Component;
}

}  // namespace

// Member order matters here. Handlers, Reports and Recording come before Form1, so they outlive
// the components whose events refer to them. Watch comes after Form1 and is therefore gone before
// the placed components are destroyed.
struct TDemoComponents::TImpl {
    explicit TImpl(TDemoHandlers AHandlers) : Handlers(std::move(AHandlers)) {}

    TDemoHandlers Handlers;
    // The reports of the two sides; Recording is the one error events go to
    // while a side is read.
    TSideReport Reports[2];
    // Null except while RunRecorded is inside an extractor.
    TSideReport* Recording = nullptr;
    // Owner of every component below; destroying it destroys them, last
    // created first.
    TComponent Form1;
    // These initializers run in declaration order and use one another: Form1 must exist before it
    // can own anything.
    TDataMdMS* DataMdMS = Named(new TDataMdMS(&Form1), "DataMdMS");
    TDBStructure* DBStructure1 = Named(new TDBStructure(&Form1), "DBStructure1");
    TDBStructure* DBStructure2 = Named(new TDBStructure(&Form1), "DBStructure2");
    TQVRConnectionADO* QVRConnectionADO1 = Named(new TQVRConnectionADO(&Form1), "QVRConnectionADO1");
    TQVRConnectionADO* QVRConnectionADO2 = Named(new TQVRConnectionADO(&Form1), "QVRConnectionADO2");
    TMSSQLExec* MSSQLExec1 = Named(new TMSSQLExec(&Form1), "MSSQLExec1");
    TQuarvex* Quarvex1 = Named(new TQuarvex(&Form1), "Quarvex1");
    TMSSQLScriptExtract* MSSQLScriptExtract1 = Named(new TMSSQLScriptExtract(&Form1), "MSSQLScriptExtract1");
    TMSSQLScriptExtract* MSSQLScriptExtract2 = Named(new TMSSQLScriptExtract(&Form1), "MSSQLScriptExtract2");
    // Reads QVRConnectionADO1, which must therefore stay declared above; the same holds for the
    // second extractor and QVRConnectionADO2.
    TCustomExtract* MSSQLDBExtract1 = CreateDBExtract(&Form1, "MSSQLDBExtract1", QVRConnectionADO1);
    TCustomExtract* MSSQLDBExtract2 = CreateDBExtract(&Form1, "MSSQLDBExtract2", QVRConnectionADO2);

    // Asks the connection component, not the data module, so a connection given through
    // SetConnection is found. The result is null once that client connection has been destroyed.
    TServerConnection* Connection(bool Master) const
    {
        TQVRConnectionADO* c = Master ? QVRConnectionADO1 : QVRConnectionADO2;
        return c->GetADOConnection();
    }
    TDBStructure* Structure(bool Master) const { return Master ? DBStructure1 : DBStructure2; }
    // The extractors in use (the placed ones unless the window was given
    // others); one given from outside that is destroyed is replaced by the
    // placed one again.
    TCustomExtract* DBExtractUsed[2] = {MSSQLDBExtract1, MSSQLDBExtract2};
    TReferenceWatch Watch;
    // Index 0 is the master and 1 the target, as in Reports.
    TCustomExtract* DBExtract(bool Master) const { return DBExtractUsed[Master ? 0 : 1]; }

    // Passes on the handlers as they are at this moment, so Handlers.ErrorMessage must already be
    // the recording version when this runs.
    void WireExtract(bool Master, TCustomExtract* E)
    {
        E->SetDBStructure(Structure(Master));
        E->SetOnLogNextLine(Handlers.LogNextLine);
        E->SetOnErrorMessage(Handlers.ErrorMessage);
        E->SetOnProgressUpdate(Handlers.ProgressUpdate);
    }

    // Runs the extractor with its error events recorded in Report, then
    // adds the messages it collected (positioned ones first, events that
    // repeat them dropped). What is left when it failed silently: Missing.
    bool RunRecorded(TCustomExtract& E, TSideReport& Report, const char* Missing)
    {
        // From here on, error events raised by the extractor also land in Report.Errors.
        Recording = &Report;
        bool ok = false;
        try {
            ok = E.ExtractDatabase();
        } catch (...) {
            // Without this reset, later errors from unrelated work would be added to this report.
            // Ok stays False, as BeginReport left it.
            Recording = nullptr;
            throw;
        }
        Recording = nullptr;
        TSideReport collected;
        CollectExtractMessages(E, collected);
        // The recorded events are set aside so that the collected messages, which can carry a
        // position, take the first places.
        std::vector<TSourceMessage> events = std::move(Report.Errors);
        Report.Errors = std::move(collected.Errors);
        Report.Warnings = std::move(collected.Warnings);
        // An event counts as a repeat when it contains the text of a message already listed. With
        // "bad token" collected, the event "Error: bad token." is dropped, while "Error: no file."
        // is kept.
        for (auto& ev : events)
            if (std::none_of(Report.Errors.begin(), Report.Errors.end(),
                             [&](const TSourceMessage& m) { return ev.Text.find(m.Text) != std::string::npos; }))
                Report.Errors.push_back(std::move(ev));
        // A failure must leave at least one message, or there would be no reason to show for it.
        if (!ok && Report.Errors.empty())
            Report.Errors.push_back(TSourceMessage{std::string(), 0, 0, Missing});
        // A listed error outweighs the extractor's own answer: True with one error still gives Ok
        // = False.
        Report.Ok = ok && Report.Errors.empty();
        return Report.Ok;
    }

    // For components that expose their events as fields; the extractors take theirs through
    // setters in WireExtract.
    template <class T>
    void BindEvents(T* Component)
    {
        Component->OnLogNextLine = Handlers.LogNextLine;
        Component->OnErrorMessage = Handlers.ErrorMessage;
        Component->OnProgressUpdate = Handlers.ProgressUpdate;
    }
};

TDemoComponents::TDemoComponents(TDemoHandlers Handlers) : FImpl(std::make_unique<TImpl>(std::move(Handlers)))
{
    // The implementation lives on the heap at a fixed address, which is why the lambdas below may
    // capture it by reference.
    TImpl& c = *FImpl;
    c.Reports[0].Label = "master";
    c.Reports[1].Label = "target";
    // Error events also go to the report of the side being read.
    c.Handlers.ErrorMessage = [&c, shown = c.Handlers.ErrorMessage](TObject* Sender, const std::string& Text) {
        // Outside RunRecorded the text goes to the window only.
        if (c.Recording) {
            auto& errors = c.Recording->Errors;
            const bool known = std::any_of(errors.begin(), errors.end(), [&](const TSourceMessage& m) {
                return Text.find(m.Text) != std::string::npos;
            });
            // An event that wraps an earlier one, such as "Error: x" after "x", is not listed a
            // second time.
            if (!known)
                errors.push_back(TSourceMessage{std::string(), 0, 0, Text});
        }
        // The caller may have given no handler. The wrapper itself is never empty, so other
        // methods call Handlers.ErrorMessage without a test.
        if (shown)
            shown(Sender, Text);
    };
    // Both entries are tested, not one or the other, because a single outside extractor may serve
    // both sides.
    c.Watch.OnRemove = [&c](TComponent* Gone) {
        if (c.DBExtractUsed[0] == Gone)
            c.DBExtractUsed[0] = c.MSSQLDBExtract1;
        if (c.DBExtractUsed[1] == Gone)
            c.DBExtractUsed[1] = c.MSSQLDBExtract2;
    };
    // The wiring starts only after Handlers.ErrorMessage has been replaced. Handing out the events
    // earlier would leave the components with the plain handler, and their errors would miss the
    // reports.
    c.QVRConnectionADO1->SetADOConnection(c.DataMdMS->ADOConnection1);
    c.QVRConnectionADO2->SetADOConnection(c.DataMdMS->ADOConnection2);
    c.QVRConnectionADO1->OnErrorMessage = c.Handlers.ErrorMessage;
    c.QVRConnectionADO2->OnErrorMessage = c.Handlers.ErrorMessage;
    // Statements change the target, so the executor gets the target's connection.
    c.MSSQLExec1->SetQVRConnection(c.QVRConnectionADO2);
    c.BindEvents(c.MSSQLExec1);
    // The comparer needs both structures and an executor; Compare checks for all three and takes
    // another path when one is gone.
    c.Quarvex1->SetDBStructureMaster(c.DBStructure1);
    c.Quarvex1->SetDBStructureTarget(c.DBStructure2);
    c.Quarvex1->SetSQLExec(c.MSSQLExec1);
    c.BindEvents(c.Quarvex1);
    // The window writes names as the master spells them.
    c.DBStructure1->MSSQLServerOptions().MSSQLCompareOptions.KeepNameCase = true;
    c.DBStructure2->MSSQLServerOptions().MSSQLCompareOptions.KeepNameCase = true;
    c.WireExtract(true, c.MSSQLScriptExtract1);
    c.WireExtract(false, c.MSSQLScriptExtract2);
    // The database extractors attach last, so the structures name them as
    // their extractor, and keep the short log.
    c.WireExtract(true, c.MSSQLDBExtract1);
    c.WireExtract(false, c.MSSQLDBExtract2);
    c.MSSQLDBExtract1->ShowFullLog = false;
    c.MSSQLDBExtract2->ShowFullLog = false;
}

// Defined here because the implementation type must be complete where its unique_ptr is destroyed.
TDemoComponents::~TDemoComponents() = default;

// The version is kept in three option sets that have to agree. The copy in DBStructure2 is the one
// Execute later restores the executor's from.
void TDemoComponents::SetServerVersion(int Version)
{
    auto v = static_cast<TMSSQLServerVersionType>(Version);
    FImpl->DBStructure1->MSSQLServerOptions().SQLServerVersion = v;
    FImpl->DBStructure2->MSSQLServerOptions().SQLServerVersion = v;
    FImpl->MSSQLExec1->MSSQLServerOptions.SQLServerVersion = v;
}

namespace {

// Starts a report for one reading of a side.
TSideReport& BeginReport(TSideReport& Report)
{
    // Starts out as attempted and not Ok, so a reading that returns early or throws cannot pass
    // for a success. The label is kept.
    Report.Attempted = true;
    Report.Ok = false;
    Report.Errors.clear();
    Report.Warnings.clear();
    return Report;
}

}  // namespace

bool TDemoComponents::ExtractScript(bool Master, const std::string& FileName)
{
    TImpl& c = *FImpl;
    // Begun before the file is checked, so a missing file replaces the outcome of an earlier
    // reading.
    TSideReport& report = BeginReport(c.Reports[Master ? 0 : 1]);
    const std::string side = Master ? "master" : "target";
    // With an error code, the file test answers False for a path it cannot examine, where the
    // plain overload would throw. A directory is refused too.
    std::error_code ec;
    if (FileName.empty() || !std::filesystem::is_regular_file(FileName, ec)) {
        const std::string text = FileName.empty() ? "no " + side + " script file is chosen"
                                                  : "the " + side + " script file \"" + FileName + "\" does not exist";
        report.Errors.push_back(TSourceMessage{std::string(), 0, 0, text});
        // Recording is null here, so the handler only shows the text; that is why the report entry
        // is added by hand above.
        c.Handlers.ErrorMessage(nullptr, "Error: " + text + ".");
        return false;
    }
    TMSSQLScriptExtract* e = Master ? c.MSSQLScriptExtract1 : c.MSSQLScriptExtract2;
    // The extractor that reads a structure is the one it names.
    e->SetDBStructure(c.Structure(Master));
    e->SetScriptFileName(FileName);
    return c.RunRecorded(*e, report, "the script could not be read");
}

// The reference is to the live report, which the next reading of that side clears and refills.
const TSideReport& TDemoComponents::Report(bool Master) const { return FImpl->Reports[Master ? 0 : 1]; }

// Records a failure that happened before any extractor ran, such as a connection that did not
// open. It drops the side's earlier messages and leaves its structure alone.
void TDemoComponents::FailSide(bool Master, const std::string& Error)
{
    TSideReport& report = BeginReport(FImpl->Reports[Master ? 0 : 1]);
    report.Errors.push_back(TSourceMessage{std::string(), 0, 0, Error});
}

// An empty answer means the comparison may go ahead. The master is looked at first, so when both
// sides failed only its error is named.
std::string TDemoComponents::CompareBlockReason() const
{
    const TSideReport& m = Report(true);
    const TSideReport& t = Report(false);
    for (const TSideReport* r : {&m, &t})
        if (r->Failed())
            return "the " + r->Label + " side could not be read (" + r->FirstError() +
                   "). A script computed from it could drop what the " + r->Label +
                   " really has. Correct the input and press Extract again.";
    // Only one side read is a reason to block: with the master read and the target not, the text
    // names the target. When neither was read the flags are equal and nothing is blocked.
    if (m.Attempted != t.Attempted)
        return "the " + std::string(m.Attempted ? "target" : "master") +
               " side has not been read. Press Extract to read both sides first.";
    return std::string();
}

// Reaches the module's own two connections only, not one handed in through SetConnection.
void TDemoComponents::SetODBCDriver(const std::string& Driver)
{
    FImpl->DataMdMS->ADOConnection1->Driver = Driver;
    FImpl->DataMdMS->ADOConnection2->Driver = Driver;
}

// Null brings back the module's own connection. A connection given here still belongs to the
// caller.
void TDemoComponents::SetConnection(bool Master, TServerConnection* Connection)
{
    TImpl& c = *FImpl;
    TODBCConnection* own = Master ? c.DataMdMS->ADOConnection1 : c.DataMdMS->ADOConnection2;
    (Master ? c.QVRConnectionADO1 : c.QVRConnectionADO2)->SetADOConnection(Connection ? Connection : own);
}

void TDemoComponents::SetDBExtractor(bool Master, TCustomExtract* Extractor)
{
    TImpl& c = *FImpl;
    TCustomExtract* placed = Master ? c.MSSQLDBExtract1 : c.MSSQLDBExtract2;
    TCustomExtract* e = Extractor ? Extractor : placed;
    TCustomExtract*& used = c.DBExtractUsed[Master ? 0 : 1];
    // The old extractor is unregistered only if it came from outside and the other side no longer
    // uses it. If X serves both sides and the master gets Y, X must stay watched for the target.
    if (used != placed && used != c.DBExtract(!Master))
        c.Watch.RemoveFreeNotification(used);
    used = e;
    // The placed extractors need no watch, since Form1 keeps them until the end.
    if (e != placed)
        c.Watch.FreeNotification(e);
    c.WireExtract(Master, e);
    e->ShowFullLog = false;
}

// Compares the exact class, so any class derived from the base extractor counts as available.
bool TDemoComponents::CatalogExtractionAvailable(bool Master) const { return !IsStandIn(FImpl->DBExtract(Master)); }

// Failure is reported through Error and the return value, not by an exception or in the side's
// report. Error is left untouched on success.
bool TDemoComponents::OpenConnection(bool Master, const std::string& ConnectionString, std::string& Error)
{
    TServerConnection* conn = FImpl->Connection(Master);
    if (!conn) {
        Error = "No connection for the " + std::string(Master ? "master" : "target") + " side.";
        return false;
    }
    conn->ConnectionString = ConnectionString;
    try {
        conn->Open();
    } catch (const std::exception& e) {
        Error = e.what();
        return false;
    }
    return true;
}

// A failure to close is shown and then dropped, so callers need no handler of their own.
void TDemoComponents::CloseConnection(bool Master)
{
    try {
        if (TServerConnection* conn = FImpl->Connection(Master))
            conn->Close();
    } catch (const std::exception& e) {
        FImpl->Handlers.ErrorMessage(nullptr, std::string("Error: ") + e.what());
    }
}

bool TDemoComponents::ExtractDatabase(bool Master)
{
    TImpl& c = *FImpl;
    TSideReport& report = BeginReport(c.Reports[Master ? 0 : 1]);
    TCustomExtract* e = c.DBExtract(Master);
    // Attached again because ExtractScript may have made the script extractor the one this
    // structure names.
    e->SetDBStructure(c.Structure(Master));
    // Objects from an earlier reading would otherwise remain and be compared as if the database
    // still had them.
    c.Structure(Master)->Clear();
    return c.RunRecorded(*e, report, "the database catalog could not be read");
}

void TDemoComponents::Compare(TStringList& Lines, const std::set<TObjectRef>& LeaveOut, TCompareResult& Result)
{
    TImpl& c = *FImpl;
    TCompareSourcesOptions options;
    options.LeaveOut = LeaveOut;
    // Cleared first, so that the path without CompareStructures returns an empty result and not
    // the previous one.
    Result = TCompareResult();
    // The comparer reports through its own events, bound to the window.
    if (c.Quarvex1->GetDBStructureMaster() != c.DBStructure1 || c.Quarvex1->GetDBStructureTarget() != c.DBStructure2 ||
        !c.Quarvex1->TCustomQuarvex::GetSQLExec()) {
        // Not wired as placed (a test took a reference away): let the
        // comparer say what is missing.
        c.Quarvex1->CompareDatabases();
    } else {
        // Carries over the choice of object kinds made on the comparer.
        options.CompareObjects = c.Quarvex1->CompareObjects;
        CompareStructures(*c.Quarvex1, *c.DBStructure1, *c.DBStructure2, *c.MSSQLExec1, options, Result);
    }
    // Without an executor, Lines stays as the caller passed it.
    if (TCustomSQLExec* exec = c.Quarvex1->GetSQLExec())
        exec->GetScript(Lines, true);
}

// A script marked Incomplete is not runnable, even if it holds statements.
bool TDemoComponents::HasRunnableScript() const
{
    return FImpl->MSSQLExec1->StatementCount() > 0 && !FImpl->MSSQLExec1->Incomplete;
}

// Runs what the last Compare left in the executor. HasRunnableScript is not consulted here, so the
// caller asks it beforehand.
bool TDemoComponents::Execute()
{
    // Clearing the statement list at Compare reset the executor's options.
    FImpl->MSSQLExec1->MSSQLServerOptions.SQLServerVersion = FImpl->DBStructure2->MSSQLServerOptions().SQLServerVersion;
    return FImpl->MSSQLExec1->Execute();
}

// The pointers handed out from here on are borrowed and end with this object.
TDataMdMS* TDemoComponents::DataMdMS() const { return FImpl->DataMdMS; }
TDBStructure* TDemoComponents::DBStructure1() const { return FImpl->DBStructure1; }
TDBStructure* TDemoComponents::DBStructure2() const { return FImpl->DBStructure2; }
TQuarvex* TDemoComponents::Quarvex1() const { return FImpl->Quarvex1; }
TQVRConnectionADO* TDemoComponents::QVRConnectionADO1() const { return FImpl->QVRConnectionADO1; }
TQVRConnectionADO* TDemoComponents::QVRConnectionADO2() const { return FImpl->QVRConnectionADO2; }
TMSSQLExec* TDemoComponents::MSSQLExec1() const { return FImpl->MSSQLExec1; }
// The placed extractor, even while SetDBExtractor has put another in use.
TCustomExtract* TDemoComponents::MSSQLDBExtract1() const { return FImpl->MSSQLDBExtract1; }
TCustomExtract* TDemoComponents::MSSQLDBExtract2() const { return FImpl->MSSQLDBExtract2; }

}  // namespace qvr
