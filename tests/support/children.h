#pragma once

// A view's widget by its object name, as a test looks for it.
#include <QObject>
#include <QString>

#include <stdexcept>
#include <string>

namespace testsupport {

// Throws, failing the test with the name, when parent holds no such widget.
template <class T> T& child(const QObject& parent, const char* name) {
    T* found = parent.findChild<T*>(QString::fromLatin1(name));
    if (!found)
        throw std::logic_error("no " + std::string(T::staticMetaObject.className()) + " named '" +
                               name + "' in " + parent.metaObject()->className());
    return *found;
}

} // namespace testsupport
