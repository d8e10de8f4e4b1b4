// SPDX-License-Identifier: MIT
#include "platform/controls/component_classes.h"

// Finds form classes and their property setters by lower-cased name. A property search climbs from
// the class through its inherits chain, so the nearest class's setter wins over an inherited one.
const PropertySetter* ComponentClass::FindProperty(const String& name) const
{
    const String key = name.toLower();
    for (const ComponentClass* c = this; c; c = c->inherits) {
        auto found = c->properties.find(key);
        if (found != c->properties.end())
            return &found->second;
    }
    return nullptr;
}

ComponentClass& ComponentClasses::Register(ComponentClass componentClass)
{
    // A new name gets an empty slot here, so a null pointer means first registration.
    auto& slot = classes_[componentClass.name.toLower()];
    // Replaced in place: classes inheriting from it keep pointing at it.
    if (slot)
        *slot = std::move(componentClass);
    else
        slot = std::make_unique<ComponentClass>(std::move(componentClass));
    return *slot;
}

const ComponentClass* ComponentClasses::Find(const String& name) const
{
    auto found = classes_.find(name.toLower());
    return found == classes_.end() ? nullptr : found->second.get();
}
