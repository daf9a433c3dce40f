#pragma once

namespace TrxHQ {

// Intrusive ring link. A fresh node is a ring of one; destruction unlinks it,
// so a node never leaves dangling neighbours behind.
template <typename T> class ListHook {
public:
    ListHook() : next(self()), prev(self()) {}
    ~ListHook() { removeNode(); }
    ListHook(const ListHook&) = delete;
    ListHook& operator=(const ListHook&) = delete;

    void removeNode() {
        next->prev = prev;
        prev->next = next;
        next = prev = self();
    }
    T* nextNode() const { return next; }
    T* prevNode() const { return prev; }
    bool isInList() const { return next != self(); }
    int listLength() const {
        int length = 1;
        for (const ListHook* node = next; node != this; node = node->next) {
            ++length;
        }
        return length;
    }

protected:
    T* next;
    T* prev;

private:
    T* self() { return static_cast<T*>(this); }
    const T* self() const { return static_cast<const T*>(this); }
};

} // namespace TrxHQ
