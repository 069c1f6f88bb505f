#pragma once
// Event handlers as "a method bound to an object": a callable together with the identity of its
// object and of its method, so that a property can tell whether a new handler is the one it
// already holds. Bind() takes the object and a member-function pointer; Make() takes an explicit
// method id for handlers that are not member functions (tests, adapters).

#include <cstring>
#include <functional>
#include <string>
#include <typeinfo>
#include <utility>

template <typename... Args> class TMethodEvent {
public:
    using TFunction = std::function<void(Args...)>;

    TMethodEvent() = default;

    template <class C, class R, class... MArgs>
    static TMethodEvent Bind(C* Object, R (C::*Method)(MArgs...)) {
        TMethodEvent e;
        e.FObject = Object;
        e.FMethod = MethodKey<C>(Method);
        e.FFunction = [Object, Method](Args... a) { (Object->*Method)(a...); };
        return e;
    }

    static TMethodEvent Make(const void* Object, std::string MethodId, TFunction Function) {
        TMethodEvent e;
        e.FObject = Object;
        e.FMethod = std::move(MethodId);
        e.FFunction = std::move(Function);
        return e;
    }

    // A handler counts as assigned when its function is set.
    bool Assigned() const { return static_cast<bool>(FFunction); }
    explicit operator bool() const { return Assigned(); }

    void operator()(Args... a) const {
        if (FFunction)
            FFunction(a...);
    }

    const void* Object() const { return FObject; }
    const std::string& Method() const { return FMethod; }

    // Same object and same method (two unassigned handlers are the same too).
    bool SameAs(const TMethodEvent& Other) const {
        if (!Assigned() || !Other.Assigned())
            return Assigned() == Other.Assigned();
        return FObject == Other.FObject && FMethod == Other.FMethod;
    }

private:
    template <class C, class M> static std::string MethodKey(M Method) {
        std::string key = typeid(C).name();
        key += '#';
        char raw[sizeof(M)];
        std::memcpy(raw, &Method, sizeof(M));
        key.append(raw, sizeof(M));
        return key;
    }

    const void* FObject = nullptr;
    std::string FMethod;
    TFunction FFunction;
};
