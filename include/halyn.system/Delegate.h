// Delegates: small heap objects that carry a call to be made later or on
// another apartment. Every delegate can be copied (Clone, the copy owned by
// the caller) and run (Execute). A delegate is used by one thread at a time;
// one that crosses apartments is cloned on the sender's side and the clone is
// touched only by the receiving apartment.
#pragma once

#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

#include "halyn.system/Object.h"
#include "halyn.system/SmartPtr.h"
#include "halyn.system/StringStream.h"

namespace HalynSystem {

class CallMessage;
class CreateMessage;
class InvokableObject;

// ------------------------------------------------------------ interfaces

class IDelegateNoArgs : public Object {
public:
    static const char *StaticNameOfClass() { return "IDelegateNoArgs"; }
    virtual IDelegateNoArgs *Clone() const = 0;
    virtual void Execute() const = 0;
};

// Run for the message handler it was sent to.
class IDelegate : public Object {
public:
    static const char *StaticNameOfClass() { return "IDelegate"; }
    virtual IDelegate *Clone() const = 0;
    virtual void Execute(MessageHandler *handler) const = 0;
};

// Runs a call message on its target and sends the result back.
class IBoundCallDelegate : public Object {
public:
    static const char *StaticNameOfClass() { return "IBoundCallDelegate"; }
    virtual IBoundCallDelegate *Clone() const = 0;
    virtual void Execute(const SmartPtr<InvokableObject> &target, const CallMessage &message) const = 0;
};

// Builds an object on the apartment that handles the create message.
class IBoundCreateDelegate : public Object {
public:
    static const char *StaticNameOfClass() { return "IBoundCreateDelegate"; }
    virtual IBoundCreateDelegate *Clone() const = 0;
    virtual void Execute(const CreateMessage &message) const = 0;
};

// ------------------------------------------------------------ bound arguments

// Argument values held by copy, for a call made later. _Arg0 ... _Arg15 are
// this template with 0 to 15 types.
template <class... A>
class _Args : public CustomAlloc {
    static_assert(sizeof...(A) <= 15, "a bound call takes at most 15 arguments");

public:
    typedef std::tuple<A...> tuple_type;

    _Args() {}
    template <std::size_t N = sizeof...(A), typename std::enable_if<(N > 0), int>::type = 0>
    explicit _Args(const A &...values) : m_values(values...) {}

    const tuple_type &GetValues() const { return m_values; }

private:
    tuple_type m_values;
};

template <class... A>
using _Arg = _Args<A...>;
using _Arg0 = _Args<>;
template <class A1>
using _Arg1 = _Args<A1>;
template <class A1, class A2>
using _Arg2 = _Args<A1, A2>;
template <class A1, class A2, class A3>
using _Arg3 = _Args<A1, A2, A3>;
template <class A1, class A2, class A3, class A4>
using _Arg4 = _Args<A1, A2, A3, A4>;
template <class A1, class A2, class A3, class A4, class A5>
using _Arg5 = _Args<A1, A2, A3, A4, A5>;
template <class A1, class A2, class A3, class A4, class A5, class A6>
using _Arg6 = _Args<A1, A2, A3, A4, A5, A6>;
template <class A1, class A2, class A3, class A4, class A5, class A6, class A7>
using _Arg7 = _Args<A1, A2, A3, A4, A5, A6, A7>;
template <class A1, class A2, class A3, class A4, class A5, class A6, class A7, class A8>
using _Arg8 = _Args<A1, A2, A3, A4, A5, A6, A7, A8>;
template <class A1, class A2, class A3, class A4, class A5, class A6, class A7, class A8, class A9>
using _Arg9 = _Args<A1, A2, A3, A4, A5, A6, A7, A8, A9>;
template <class A1, class A2, class A3, class A4, class A5, class A6, class A7, class A8, class A9, class A10>
using _Arg10 = _Args<A1, A2, A3, A4, A5, A6, A7, A8, A9, A10>;
template <class A1, class A2, class A3, class A4, class A5, class A6, class A7, class A8, class A9, class A10,
          class A11>
using _Arg11 = _Args<A1, A2, A3, A4, A5, A6, A7, A8, A9, A10, A11>;
template <class A1, class A2, class A3, class A4, class A5, class A6, class A7, class A8, class A9, class A10,
          class A11, class A12>
using _Arg12 = _Args<A1, A2, A3, A4, A5, A6, A7, A8, A9, A10, A11, A12>;
template <class A1, class A2, class A3, class A4, class A5, class A6, class A7, class A8, class A9, class A10,
          class A11, class A12, class A13>
using _Arg13 = _Args<A1, A2, A3, A4, A5, A6, A7, A8, A9, A10, A11, A12, A13>;
template <class A1, class A2, class A3, class A4, class A5, class A6, class A7, class A8, class A9, class A10,
          class A11, class A12, class A13, class A14>
using _Arg14 = _Args<A1, A2, A3, A4, A5, A6, A7, A8, A9, A10, A11, A12, A13, A14>;
template <class A1, class A2, class A3, class A4, class A5, class A6, class A7, class A8, class A9, class A10,
          class A11, class A12, class A13, class A14, class A15>
using _Arg15 = _Args<A1, A2, A3, A4, A5, A6, A7, A8, A9, A10, A11, A12, A13, A14, A15>;

// The empty argument set, and sets of copies of the given values.
inline _Arg0 Arg() { return _Arg0(); }
template <class... A>
_Args<typename std::decay<A>::type...> Arg(const A &...values) {
    return _Args<typename std::decay<A>::type...>(values...);
}

// ------------------------------------------------------------ bound functions

// A member function of T with parameters P... returning R. _Function0 ...
// _Function15 are this template with 0 to 15 parameters.
template <class R, class T, class... P>
class _Functions : public CustomAlloc {
public:
    typedef R result_type;
    typedef T object_type;
    typedef R (T::*function_type)(P...);
    // The values a bound call keeps for these parameters.
    typedef _Args<typename std::decay<P>::type...> args_type;

    _Functions() : m_function(nullptr) {}
    explicit _Functions(function_type function) : m_function(function) {}

    function_type GetFunction() const { return m_function; }
    bool IsSet() const { return m_function != nullptr; }

    R Call(T *object, const args_type &args) const {
        return CallWith(object, args.GetValues(), std::index_sequence_for<P...>());
    }

private:
    template <class Tuple, std::size_t... I>
    R CallWith(T *object, const Tuple &values, std::index_sequence<I...>) const {
        return (object->*m_function)(std::get<I>(values)...);
    }

    function_type m_function;
};

template <class R, class T>
using _Function0 = _Functions<R, T>;
template <class R, class T, class P1>
using _Function1 = _Functions<R, T, P1>;
template <class R, class T, class P1, class P2>
using _Function2 = _Functions<R, T, P1, P2>;
template <class R, class T, class P1, class P2, class P3>
using _Function3 = _Functions<R, T, P1, P2, P3>;
template <class R, class T, class P1, class P2, class P3, class P4>
using _Function4 = _Functions<R, T, P1, P2, P3, P4>;
template <class R, class T, class P1, class P2, class P3, class P4, class P5>
using _Function5 = _Functions<R, T, P1, P2, P3, P4, P5>;
template <class R, class T, class P1, class P2, class P3, class P4, class P5, class P6>
using _Function6 = _Functions<R, T, P1, P2, P3, P4, P5, P6>;
template <class R, class T, class P1, class P2, class P3, class P4, class P5, class P6, class P7>
using _Function7 = _Functions<R, T, P1, P2, P3, P4, P5, P6, P7>;
template <class R, class T, class P1, class P2, class P3, class P4, class P5, class P6, class P7, class P8>
using _Function8 = _Functions<R, T, P1, P2, P3, P4, P5, P6, P7, P8>;
template <class R, class T, class P1, class P2, class P3, class P4, class P5, class P6, class P7, class P8, class P9>
using _Function9 = _Functions<R, T, P1, P2, P3, P4, P5, P6, P7, P8, P9>;
template <class R, class T, class P1, class P2, class P3, class P4, class P5, class P6, class P7, class P8, class P9,
          class P10>
using _Function10 = _Functions<R, T, P1, P2, P3, P4, P5, P6, P7, P8, P9, P10>;
template <class R, class T, class P1, class P2, class P3, class P4, class P5, class P6, class P7, class P8, class P9,
          class P10, class P11>
using _Function11 = _Functions<R, T, P1, P2, P3, P4, P5, P6, P7, P8, P9, P10, P11>;
template <class R, class T, class P1, class P2, class P3, class P4, class P5, class P6, class P7, class P8, class P9,
          class P10, class P11, class P12>
using _Function12 = _Functions<R, T, P1, P2, P3, P4, P5, P6, P7, P8, P9, P10, P11, P12>;
template <class R, class T, class P1, class P2, class P3, class P4, class P5, class P6, class P7, class P8, class P9,
          class P10, class P11, class P12, class P13>
using _Function13 = _Functions<R, T, P1, P2, P3, P4, P5, P6, P7, P8, P9, P10, P11, P12, P13>;
template <class R, class T, class P1, class P2, class P3, class P4, class P5, class P6, class P7, class P8, class P9,
          class P10, class P11, class P12, class P13, class P14>
using _Function14 = _Functions<R, T, P1, P2, P3, P4, P5, P6, P7, P8, P9, P10, P11, P12, P13, P14>;
template <class R, class T, class P1, class P2, class P3, class P4, class P5, class P6, class P7, class P8, class P9,
          class P10, class P11, class P12, class P13, class P14, class P15>
using _Function15 = _Functions<R, T, P1, P2, P3, P4, P5, P6, P7, P8, P9, P10, P11, P12, P13, P14, P15>;

// A member function with the argument values to call it with later.
template <class F, class A = typename F::args_type>
class _ArgBoundDelegate : public CustomAlloc {
public:
    typedef typename F::result_type result_type;
    typedef typename F::object_type object_type;

    _ArgBoundDelegate() {}
    _ArgBoundDelegate(const F &function, const A &args) : m_function(function), m_args(args) {}

    result_type Invoke(object_type *object) const { return m_function.Call(object, m_args); }
    const F &GetFunction() const { return m_function; }
    const A &GetArgs() const { return m_args; }

private:
    F m_function;
    A m_args;
};

// Binds a member function to copies of its arguments.
template <class R, class T, class... P, class... V>
_ArgBoundDelegate<_Functions<R, T, P...>> Bind(R (T::*function)(P...), const V &...values) {
    typedef _Functions<R, T, P...> F;
    return _ArgBoundDelegate<F>(F(function), typename F::args_type(values...));
}

// A member function of T with one parameter: what an event listener binds.
template <class R, class T, class A1>
class MemberFunction1T : public CustomAlloc {
public:
    typedef R (T::*function_type)(A1);

    MemberFunction1T() : m_function(nullptr) {}
    explicit MemberFunction1T(function_type function) : m_function(function) {}

    R Invoke(T *object, A1 argument) const { return (object->*m_function)(argument); }
    function_type GetFunction() const { return m_function; }
    bool operator==(const MemberFunction1T &other) const { return m_function == other.m_function; }

private:
    function_type m_function;
};

// ------------------------------------------------------------ delegates

// Calls a bound member function on a counted target; the target stays alive
// while the delegate exists.
template <class TPtr, class B>
class _InvokeLaterDelegate : public IDelegateNoArgs {
    HALYN_CLASS_NAME(_InvokeLaterDelegate, IDelegateNoArgs)

    _InvokeLaterDelegate(const TPtr &target, const B &bound) : m_target(target), m_bound(bound) {}

    IDelegateNoArgs *Clone() const override { return new _InvokeLaterDelegate(m_target, m_bound); }
    void Execute() const override { m_bound.Invoke(m_target.Get()); }

private:
    TPtr m_target;
    B m_bound;
};

template <class TPtr, class B>
_InvokeLaterDelegate<TPtr, B> MakeInvokeLaterDelegate(const TPtr &target, const B &bound) {
    return _InvokeLaterDelegate<TPtr, B>(target, bound);
}

// A member function without parameters on an uncounted object: the object
// must outlive every pending run of the delegate.
template <class R, class T>
class BoundDelegateNoArgs : public IDelegateNoArgs {
    HALYN_CLASS_NAME(BoundDelegateNoArgs, IDelegateNoArgs)

    typedef R (T::*function_type)();

    BoundDelegateNoArgs(function_type functor, T *object) : m_functor(functor), m_pObject(object) {}

    IDelegateNoArgs *Clone() const override { return new BoundDelegateNoArgs(m_functor, m_pObject); }
    void Execute() const override { (m_pObject->*m_functor)(); }
    String ToString() const override {
        StringStream text;
        text << GetNameOfClass() << "m_functor=" << (m_functor != nullptr)
             << " m_pObject=" << static_cast<const void *>(m_pObject);
        return text.str();
    }

private:
    function_type m_functor;
    T *m_pObject;
};

// A member function without parameters, run on the handler it is given.
template <class R, class T>
class BoundDelegate0 : public IDelegate {
    HALYN_CLASS_NAME(BoundDelegate0, IDelegate)

    typedef R (T::*function_type)();

    explicit BoundDelegate0(function_type functor) : m_functor(functor) {}

    IDelegate *Clone() const override { return new BoundDelegate0(m_functor); }
    void Execute(MessageHandler *handler) const override {
        if (T *target = dynamic_cast<T *>(handler)) (target->*m_functor)();
    }

private:
    function_type m_functor;
};

}  // namespace HalynSystem
