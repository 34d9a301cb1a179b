#include "DemoComponents.h"

#include <stdexcept>

namespace qvr {

// The components are joined in here as their units become available.
struct TDemoComponents::TImpl {
    TDemoHandlers Handlers;
    int ServerVersion = 0;
};

TDemoComponents::TDemoComponents(TDemoHandlers Handlers) : FImpl(std::make_unique<TImpl>())
{
    FImpl->Handlers = std::move(Handlers);
}

TDemoComponents::~TDemoComponents() = default;

void TDemoComponents::SetServerVersion(int Version) { FImpl->ServerVersion = Version; }

bool TDemoComponents::ExtractScript(bool, const std::string&)
{
    FImpl->Handlers.ErrorMessage(nullptr, "Reading script files is not available in this build.");
    return false;
}

bool TDemoComponents::CatalogExtractionAvailable() const { return false; }

bool TDemoComponents::OpenConnection(bool, const std::string&, std::string& Error)
{
    Error = "Database connections are not available in this build.";
    return false;
}

void TDemoComponents::CloseConnection(bool) {}

bool TDemoComponents::ExtractDatabase(bool) { return false; }

void TDemoComponents::Compare(TStringList&)
{
    throw std::runtime_error("Comparing is not available in this build.");
}

bool TDemoComponents::HasRunnableScript() const { return false; }

bool TDemoComponents::Execute()
{
    FImpl->Handlers.ErrorMessage(nullptr, "Running update scripts is not available in this build.");
    return false;
}

}  // namespace qvr
