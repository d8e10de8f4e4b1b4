// SPDX-License-Identifier: MIT
#include "platform/controls/component.h"

#include <algorithm>

TObject::~TObject() = default;

TComponent::TComponent(TComponent* Owner)
{
    if (Owner)
        Owner->InsertComponent(this);
}

TComponent::~TComponent()
{
    DestroyComponents();
    if (owner_)
        owner_->RemoveComponent(this);
}

void TComponent::SetName(const String& name)
{
    name_ = name;
}

TComponent* TComponent::FindComponent(const String& name) const
{
    if (name.isEmpty())
        return nullptr;
    for (TComponent* component : components_)
        if (component->name_.compare(name, Qt::CaseInsensitive) == 0)
            return component;
    return nullptr;
}

void TComponent::InsertComponent(TComponent* component)
{
    if (component->owner_ == this)
        return;
    if (component->owner_)
        component->owner_->RemoveComponent(component);
    components_.push_back(component);
    component->owner_ = this;
}

void TComponent::RemoveComponent(TComponent* component)
{
    std::erase(components_, component);
    if (component->owner_ == this)
        component->owner_ = nullptr;
}

void TComponent::DestroyComponents()
{
    // Each destructor takes itself off the list, and may take others with it
    // (a widget frees its child widgets), so pick the last one afresh each time.
    while (!components_.empty())
        delete components_.back();
}

void TComponent::Loaded() {}

namespace {
thread_local int formsBeingRead = 0;
} // namespace

bool TComponent::FormBeingRead()
{
    return formsBeingRead > 0;
}

TComponent::ReadingForm::ReadingForm()
{
    ++formsBeingRead;
}

TComponent::ReadingForm::~ReadingForm()
{
    --formsBeingRead;
}
