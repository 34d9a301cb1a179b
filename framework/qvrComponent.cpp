#include "framework/qvrComponent.h"

#include <algorithm>
#include <cstdio>

namespace qvr {

std::atomic<bool> StopRequested{false};

void TPersistent::Assign(const TPersistent& Source)
{
    Source.AssignTo(*this);
}

void TPersistent::AssignTo(TPersistent& Dest) const
{
    Dest.AssignError(this);
}

void TPersistent::AssignError(const TPersistent* Source) const
{
    std::string from = Source ? Source->ClassName() : "nil";
    throw EConvertError("Cannot assign a " + from + " to a " + ClassName());
}

TComponent::TComponent(TComponent* AOwner)
{
    if (AOwner)
        AOwner->InsertComponent(this);
}

TComponent::~TComponent()
{
    Destroying = true;
    // Tell everyone who asked; they clear their references to this.
    std::vector<TComponent*> notifies;
    notifies.swap(FreeNotifies);
    for (TComponent* c : notifies) {
        auto& theirs = c->FreeNotifies;
        theirs.erase(std::remove(theirs.begin(), theirs.end(), this), theirs.end());
        c->Notification(this, opRemove);
    }
    // Owned components go with their owner, last created first.
    while (!Components.empty()) {
        TComponent* c = Components.back();
        Components.pop_back();
        c->Owner = nullptr;
        delete c;
    }
    if (Owner)
        Owner->RemoveComponent(this);
}

void TComponent::FreeNotification(TComponent* AComponent)
{
    if (!AComponent || AComponent == this)
        return;
    if (std::find(FreeNotifies.begin(), FreeNotifies.end(), AComponent) == FreeNotifies.end())
        FreeNotifies.push_back(AComponent);
    auto& theirs = AComponent->FreeNotifies;
    if (std::find(theirs.begin(), theirs.end(), this) == theirs.end())
        theirs.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* AComponent)
{
    if (!AComponent)
        return;
    FreeNotifies.erase(std::remove(FreeNotifies.begin(), FreeNotifies.end(), AComponent), FreeNotifies.end());
    auto& theirs = AComponent->FreeNotifies;
    theirs.erase(std::remove(theirs.begin(), theirs.end(), this), theirs.end());
}

void TComponent::Notification(TComponent*, TOperation) {}

void TComponent::InsertComponent(TComponent* AComponent)
{
    Components.push_back(AComponent);
    AComponent->Owner = this;
}

void TComponent::RemoveComponent(TComponent* AComponent)
{
    Components.erase(std::remove(Components.begin(), Components.end(), AComponent), Components.end());
    AComponent->Owner = nullptr;
}

namespace {

class TConsolePlatform : public IPlatform {
public:
    void ShowMessage(const std::string& Text) override
    {
        std::fprintf(stderr, "%s\n", Text.c_str());
    }
    void ProcessMessages() override {}
};

TConsolePlatform gConsolePlatform;
IPlatform* gPlatform = &gConsolePlatform;

}  // namespace

IPlatform* GetPlatform() { return gPlatform; }

IPlatform* SetPlatform(IPlatform* Platform)
{
    IPlatform* old = gPlatform;
    gPlatform = Platform ? Platform : &gConsolePlatform;
    return old;
}

namespace {
thread_local bool tWorker = false;
}  // namespace

void ShowMessage(const std::string& Text) { (tWorker ? &gConsolePlatform : gPlatform)->ShowMessage(Text); }
void ProcessMessages()
{
    if (!tWorker)
        gPlatform->ProcessMessages();
}

TWorkerThreadScope::TWorkerThreadScope() : Was(tWorker) { tWorker = true; }
TWorkerThreadScope::~TWorkerThreadScope() { tWorker = Was; }

}  // namespace qvr
