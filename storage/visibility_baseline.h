#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

namespace storage {

// Track name to hidden flag, in the order the tracks were captured: the
// session state record lists the visible tracks in that order.
class VisibilityBaseline {
public:
    // A name keeps its first position; inserting it again changes the flag.
    void insert(const QString& name, bool hidden) {
        if (!hidden_.contains(name))
            names_.append(name);
        hidden_.insert(name, hidden);
    }
    // A renamed track keeps its place and flag; an entry already under the
    // new name gives way.
    void rename(const QString& from, const QString& to) {
        if (!hidden_.contains(from) || from == to)
            return;
        if (hidden_.contains(to))
            names_.removeOne(to);
        names_[names_.indexOf(from)] = to;
        hidden_.insert(to, hidden_.take(from));
    }
    bool contains(const QString& name) const { return hidden_.contains(name); }
    bool hidden(const QString& name) const { return hidden_.value(name, false); }
    const QStringList& names() const { return names_; }
    const QHash<QString, bool>& flags() const { return hidden_; }
    bool isEmpty() const { return names_.isEmpty(); }
    qsizetype size() const { return names_.size(); }
    void clear() {
        names_.clear();
        hidden_.clear();
    }
    friend bool operator==(const VisibilityBaseline& a, const VisibilityBaseline& b) {
        return a.names_ == b.names_ && a.hidden_ == b.hidden_;
    }

private:
    QStringList names_;
    QHash<QString, bool> hidden_;
};

} // namespace storage
