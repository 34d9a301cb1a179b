// Object roots of the component model: TObject (class name), TPersistent
// (copyable option objects), TComponent (name, owner, destruction
// notification), the platform interface the window implements, and the
// process-wide stop flag.
#pragma once

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace qvr {

class TObject {
public:
    virtual ~TObject() = default;
    // The class name as written into generated comments and messages.
    virtual const char* ClassName() const { return "TObject"; }
};

// Raised by Assign/AssignTo when source and destination classes differ.
class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TPersistent : public TObject {
public:
    const char* ClassName() const override { return "TPersistent"; }
    // Copy from Source. The base refuses: Source.AssignTo(*this) is tried,
    // and when that refuses too, EConvertError names both classes.
    virtual void Assign(const TPersistent& Source);
    virtual void AssignTo(TPersistent& Dest) const;

protected:
    [[noreturn]] void AssignError(const TPersistent* Source) const;
};

enum TOperation { opInsert, opRemove };

class TComponent : public TPersistent {
public:
    explicit TComponent(TComponent* AOwner = nullptr);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    const char* ClassName() const override { return "TComponent"; }

    const std::string& GetName() const { return Name; }
    void SetName(const std::string& Value) { Name = Value; }
    TComponent* GetOwner() const { return Owner; }

    // AComponent wants to hear (Notification opRemove) when this one is
    // destroyed. The link is two-way: when AComponent goes first, it is
    // forgotten here.
    void FreeNotification(TComponent* AComponent);
    void RemoveFreeNotification(TComponent* AComponent);

    int ComponentCount() const { return static_cast<int>(Components.size()); }
    TComponent* GetComponent(int Index) const { return Components.at(static_cast<std::size_t>(Index)); }

protected:
    // Called on every component that asked for notification, while
    // AComponent is being destroyed (AComponent's own destructor runs it
    // first, so only its TComponent part may be used).
    virtual void Notification(TComponent* AComponent, TOperation Operation);

    std::string Name;

private:
    void InsertComponent(TComponent* AComponent);
    void RemoveComponent(TComponent* AComponent);

    TComponent* Owner = nullptr;
    std::vector<TComponent*> Components;      // owned: destroyed with the owner
    std::vector<TComponent*> FreeNotifies;    // both directions of notification links
    bool Destroying = false;
};

// What the window toolkit does for the components: the modal message box of
// the error convention and the processing of pending window events during
// long work. The window installs its own; without one, messages go to stderr
// and pending events are not processed.
class IPlatform {
public:
    virtual ~IPlatform() = default;
    virtual void ShowMessage(const std::string& Text) = 0;
    virtual void ProcessMessages() = 0;
};

IPlatform* GetPlatform();
// Installs Platform (nullptr restores the default); returns the previous one.
IPlatform* SetPlatform(IPlatform* Platform);

// Shorthands used by the components.
void ShowMessage(const std::string& Text);
void ProcessMessages();

// Marks the calling thread, for its lifetime, as a worker thread of the
// components: the window toolkit belongs to the thread that installed it, so
// there ProcessMessages does nothing and ShowMessage writes to stderr as the
// default platform does.
class TWorkerThreadScope {
public:
    TWorkerThreadScope();
    ~TWorkerThreadScope();
    TWorkerThreadScope(const TWorkerThreadScope&) = delete;
    TWorkerThreadScope& operator=(const TWorkerThreadScope&) = delete;

private:
    bool Was;
};

// Process-wide stop request, False at program start. Nothing in the library
// sets it; long loops test it and stop early (also on a worker thread, while
// the window's thread sets it: hence atomic).
extern std::atomic<bool> StopRequested;

}  // namespace qvr
