#pragma once
// Event handlers as "a method bound to an object": the object, the identity of its method and a
// way to call it, so that a property can tell whether a new handler is the one it already holds.
// Bind() takes the object and a member-function pointer (no allocation); Make() takes an explicit
// method id and a callable, for handlers that are not member functions (tests, adapters).

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <utility>

template <typename... Args> class TMethodEvent {
public:
    using TFunction = std::function<void(Args...)>;

    TMethodEvent() = default;

    template <class C, class R, class... MArgs>
    static TMethodEvent Bind(C* Object, R (C::*Method)(MArgs...)) {
        using M = R (C::*)(MArgs...);
        static_assert(sizeof(M) <= sizeof(FMethodBytes), "member pointer too large");
        TMethodEvent e;
        e.FObject = Object;
        e.FClass = &typeid(C);
        std::memcpy(e.FMethodBytes, &Method, sizeof(M));
        e.FInvoker = &Invoke<C, M>;
        return e;
    }

    static TMethodEvent Make(const void* Object, std::string MethodId, TFunction Function) {
        TMethodEvent e;
        e.FObject = Object;
        if (Function)
            e.FMade = std::make_shared<const TMade>(TMade{std::move(MethodId), std::move(Function)});
        return e;
    }

    // A handler counts as assigned when its function is set.
    bool Assigned() const { return FInvoker != nullptr || FMade != nullptr; }
    explicit operator bool() const { return Assigned(); }

    void operator()(Args... a) const {
        if (FInvoker)
            FInvoker(*this, a...);
        else if (FMade)
            FMade->Function(a...);
    }

    const void* Object() const { return FObject; }

    // Same object and same method (two unassigned handlers are the same too).
    bool SameAs(const TMethodEvent& Other) const {
        if (!Assigned() || !Other.Assigned())
            return Assigned() == Other.Assigned();
        if (FObject != Other.FObject)
            return false;
        if (FInvoker || Other.FInvoker)
            return FInvoker == Other.FInvoker && FClass && Other.FClass && *FClass == *Other.FClass &&
                   std::memcmp(FMethodBytes, Other.FMethodBytes, sizeof(FMethodBytes)) == 0;
        return FMade->MethodId == Other.FMade->MethodId;
    }

private:
    struct TMade {
        std::string MethodId;
        TFunction Function;
    };
    using TInvoker = void (*)(const TMethodEvent&, Args...);

    template <class C, class M> static void Invoke(const TMethodEvent& e, Args... a) {
        M method;
        std::memcpy(&method, e.FMethodBytes, sizeof(M));
        C* object = static_cast<C*>(const_cast<void*>(e.FObject));
        (object->*method)(a...);
    }

    const void* FObject = nullptr;
    const std::type_info* FClass = nullptr;
    alignas(void*) unsigned char FMethodBytes[2 * sizeof(void*)] = {};
    TInvoker FInvoker = nullptr;
    std::shared_ptr<const TMade> FMade;
};
