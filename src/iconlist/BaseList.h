// The abstract list of icon objects that TIconList implements.
#pragma once

#include <memory>

namespace kw {

class TIconObject;

class TBaseList {
public:
    virtual ~TBaseList() = default;
    // Adds the object or refuses it; the list owns it either way. True when it was added.
    virtual bool Add(std::unique_ptr<TIconObject> item) = 0;
    virtual void Delete(int index) = 0;
    virtual void Sort() = 0;
    virtual int Count() const = 0;
    // The object at the index, or none outside the list.
    virtual TIconObject* Items(int index) const = 0;
};

} // namespace kw
