// SPDX-License-Identifier: MIT
#pragma once
// Properties in the class library's manner: `Image2->Width` reads (and, where a
// setter is given, writes) through the owner's accessors, so code written against
// the library reads as it does there. A property is bound to its owner for life
// and is neither copied nor moved.

#include <type_traits>

// Get is a member function returning T (const or not); Set, if given, takes a T.
template <class Owner, class T, auto Get, auto Set = nullptr> class Property {
public:
    explicit Property(Owner* owner) : owner_(owner) {}
    Property(const Property&) = delete;
    Property& operator=(const Property&) = delete;

    // Inlined first, with the getter, so that a pixel loop is whole before the
    // compiler's early passes look at it.
    [[gnu::always_inline]] operator T() const { return (owner_->*Get)(); }

    [[gnu::always_inline]] T operator->() const requires std::is_pointer_v<T> { return (owner_->*Get)(); }

    Property& operator=(T value) requires(!std::is_null_pointer_v<decltype(Set)>)
    {
        (owner_->*Set)(value);
        return *this;
    }

private:
    Owner* owner_;
};
