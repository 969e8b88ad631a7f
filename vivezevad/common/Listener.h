// How a service tells others what happened without knowing who listens: it
// keeps a Notifier per kind of news, and the start-up code (Main.cpp) hands
// each one a Listener, an object carrying what it needs to act (the window
// to post to, the service to call). Listeners are set once at start, before
// the threads that tell them, and live until the process ends; a notifier
// is told from any thread.
//
// A notifier holds one pointer: telling is a lock-free atomic load and one
// virtual call on every target, as the plain function pointers were. A
// function pointer with a context of its own would be two words, which
// must be read together, and a 64-bit build reads two words atomically only
// through a lock (libatomic).
#pragma once

#include <atomic>

template <typename... Args>
class Listener {
public:
    // Called on the service's thread: what it does must not wait long.
    virtual void heard(Args... args) = 0;

protected:
    ~Listener() = default;
};

// A listener that calls a plain function: for news whose receiver needs no
// context of its own.
template <typename... Args>
class FunctionListener final : public Listener<Args...> {
public:
    explicit constexpr FunctionListener(void (*function)(Args...)) : function_(function) {}
    void heard(Args... args) override { function_(args...); }

private:
    void (*function_)(Args...);
};

template <typename... Args>
class Notifier {
public:
    // Null: nobody listens.
    void setListener(Listener<Args...>* listener) { listener_.store(listener); }
    void notify(Args... args) const {
        if (Listener<Args...>* listener = listener_.load()) listener->heard(args...);
    }

private:
    std::atomic<Listener<Args...>*> listener_{nullptr};
};
