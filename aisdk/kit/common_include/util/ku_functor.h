// Packed calls: a KU_Functor holds a plain function or an object and member
// function; a KU_FunctorWrapper binds argument values to one so a pool can run
// it later. The argument types are given as a type list: KU_TL<int, std::string&>.
#pragma once

#include <tuple>
#include <type_traits>
#include <utility>

namespace qif {

// Carries types only and needs no object; the specialisations below unpack it into Args.
template <typename... Args> struct KU_TL {
};

// Left undefined, so a second argument that is not a KU_TL fails to compile.
template <typename R, typename TL> class KU_FunctorImp;

template <typename R, typename... Args> class KU_FunctorImp<R, KU_TL<Args...>> {
  public:
    virtual ~KU_FunctorImp() {}
    virtual R operator()(Args... args) = 0;
    // Copies the concrete handler behind a base pointer; the caller owns the result.
    virtual KU_FunctorImp *clone() const = 0;
};

template <typename F, typename Fn> class KU_FunctorHandler;

template <typename R, typename TL> class KU_Functor;

template <typename R, typename... Args, typename Fn>
class KU_FunctorHandler<KU_Functor<R, KU_TL<Args...>>, Fn>
    : public KU_FunctorImp<R, KU_TL<Args...>> {
  public:
    explicit KU_FunctorHandler(const Fn &fn) : _fn(fn) {}
    // Forwarding keeps the listed type: std::string& reaches the caller's own string, while a
    // std::string parameter is moved on.
    R operator()(Args... args) override { return _fn(std::forward<Args>(args)...); }
    KU_FunctorHandler *clone() const override { return new KU_FunctorHandler(*this); }

  private:
    Fn _fn;
};

template <typename F, typename P, typename M> class KU_MemFunHandler;

// P is anything that * turns into the object. A KU_AutoPtr keeps the object alive as long as the
// handler; a raw pointer leaves that to the caller.
template <typename R, typename... Args, typename P, typename M>
class KU_MemFunHandler<KU_Functor<R, KU_TL<Args...>>, P, M>
    : public KU_FunctorImp<R, KU_TL<Args...>> {
  public:
    KU_MemFunHandler(const P &obj, M memFn) : _obj(obj), _memFn(memFn) {}
    R operator()(Args... args) override { return ((*_obj).*_memFn)(std::forward<Args>(args)...); }
    KU_MemFunHandler *clone() const override { return new KU_MemFunHandler(*this); }

  private:
    P _obj;
    M _memFn;
};

template <typename R, typename... Args> class KU_Functor<R, KU_TL<Args...>> {
  public:
    typedef R ResultType;
    typedef KU_TL<Args...> ParmList;
    typedef KU_FunctorImp<R, KU_TL<Args...>> Impl;
    // References are dropped for storage: KU_TL<int, std::string&> gives a tuple of int and
    // std::string.
    typedef std::tuple<std::decay_t<Args>...> BoundValues;

    KU_Functor() : _impl(nullptr) {}
    // The condition keeps a functor of this same type out, so copying goes through clone() and
    // does not wrap one functor in another.
    template <typename Fn,
              typename = std::enable_if_t<!std::is_same<std::decay_t<Fn>, KU_Functor>::value>>
    KU_Functor(Fn fn) : _impl(new KU_FunctorHandler<KU_Functor, Fn>(fn))
    {
    }
    template <typename P, typename M>
    KU_Functor(const P &obj, M memFn) : _impl(new KU_MemFunHandler<KU_Functor, P, M>(obj, memFn))
    {
    }
    KU_Functor(const KU_Functor &other) : _impl(other._impl ? other._impl->clone() : nullptr) {}
    KU_Functor &operator=(const KU_Functor &other)
    {
        if (this != &other) {
            // Cloned before the old handler is deleted, so a throwing copy leaves this functor as
            // it was.
            Impl *copy = other._impl ? other._impl->clone() : nullptr;
            delete _impl;
            _impl = copy;
        }
        return *this;
    }
    ~KU_Functor() { delete _impl; }

    explicit operator bool() const { return _impl != nullptr; }
    // Needs a handler: test the functor with operator bool first when it may be empty.
    R operator()(Args... args) const { return (*_impl)(std::forward<Args>(args)...); }

  private:
    Impl *_impl;
};

// A base without template parameters, so calls of different signatures can wait in one queue.
class KU_FunctorWrapperInterface {
  public:
    virtual ~KU_FunctorWrapperInterface() {}
    virtual void operator()() = 0;
};

template <typename F> class KU_FunctorWrapper : public KU_FunctorWrapperInterface {
  public:
    template <typename... V>
    explicit KU_FunctorWrapper(const F &f, V &&...values)
        : _functor(f), _values(std::forward<V>(values)...)
    {
    }

    // The stored values are passed as lvalues and any result is dropped. A reference parameter
    // therefore changes the stored copy: if the caller bound 5 and the function adds 1, a second
    // run starts from 6 and the caller's variable stays 5.
    void operator()() override { std::apply(_functor, _values); }

  private:
    F _functor;
    typename F::BoundValues _values;
};

} // namespace qif
