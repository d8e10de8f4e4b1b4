// SPDX-License-Identifier: MIT
#pragma once
// The roots of the object tree: every form, control and dialog is a TComponent
// with a Name, owned by another component that frees it when it goes.

#include "platform/graphics/exceptions.h"
#include "platform/graphics/property.h"

#include <functional>
#include <vector>

class TObject {
public:
    TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
    virtual ~TObject();
};

// What a click calls, with the object the click came from.
using TNotifyEvent = std::function<void(TObject* Sender)>;

class TComponent : public TObject {
public:
    // The owner, when given, frees this component when the owner is destroyed.
    explicit TComponent(TComponent* Owner);
    // Frees every component this one owns, the last inserted first.
    ~TComponent() override;

    String GetName() const { return name_; }
    virtual void SetName(const String& name);
    Property<TComponent, String, &TComponent::GetName, &TComponent::SetName> Name{this};

    TComponent* GetOwner() const { return owner_; }
    Property<TComponent, TComponent*, &TComponent::GetOwner> Owner{this};

    // The owned components in the order they were inserted.
    const std::vector<TComponent*>& Components() const { return components_; }

    // The owned component of that name, compared without regard to case; null if none.
    TComponent* FindComponent(const String& name) const;

    // Takes ownership of the component, from its earlier owner if it had one.
    void InsertComponent(TComponent* component);
    // Gives up ownership without freeing the component.
    void RemoveComponent(TComponent* component);
    // Frees every owned component now, the last inserted first.
    void DestroyComponents();

    // Called once on every component of a form after its whole description is read.
    virtual void Loaded();

    // Whether a form's description is being read on this thread: its components
    // are then made and given their properties one at a time (a size in two
    // steps), and what needs their final state waits for Loaded.
    static bool FormBeingRead();

    // Marks a form's description as being read while it lives.
    class ReadingForm {
    public:
        ReadingForm();
        ~ReadingForm();
        ReadingForm(const ReadingForm&) = delete;
        ReadingForm& operator=(const ReadingForm&) = delete;
    };

private:
    String name_;
    TComponent* owner_ = nullptr;
    std::vector<TComponent*> components_;
};
