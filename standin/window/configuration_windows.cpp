/*
 * Keeps a set of top-level windows in step with the session's current window configuration. follow
 * builds a snapshot of what should be open and compares it with the last one applied; only a
 * difference reaches apply, which reuses, creates, places and drops windows. The entry bearing the
 * Edit window's title moves that window instead of opening another.
 */
#include "standin/window/configuration_windows.h"

#include <algorithm>

#include <QLabel>
#include <QVBoxLayout>

namespace standin::window {
namespace {

std::unique_ptr<QWidget> make_window(const std::string& title) {
    auto w = std::make_unique<QWidget>();
    w->setWindowTitle(QString::fromStdString(title));
    // Keeps these windows from holding the application open once its main windows are closed.
    w->setAttribute(Qt::WA_QuitOnClose, false);
    w->setStyleSheet("background: #2b2b31; color: #c8c8d0;");
    auto* layout = new QVBoxLayout(w.get());
    auto* label =
        new QLabel(title.empty() ? QString("(untitled window)") : QString::fromStdString(title));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    layout->addWidget(label);
    return w;
}

void place(QWidget& w, const WindowPlacement& p) {
    w.move(p.x, p.y);
    w.resize(p.width, p.height);
}

} // namespace

void ConfigurationWindows::follow(const std::optional<Session>& s) {
    // Without a session this stays empty, so applying it closes the windows.
    Applied now;
    if (s) {
        now.session = s->name;
        now.index = s->current_window_configuration;
        if (auto wc = find_window_configuration(*s, now.index))
            now.windows = wc->windows;
    }
    if (applied_ && *applied_ == now)
        return;
    apply(now.windows, s ? edit_window_title(*s) : std::string());
    applied_ = std::move(now);
}

void ConfigurationWindows::apply(const std::vector<WindowPlacement>& placements,
                                 const std::string& edit_title) {
    std::vector<std::pair<Key, std::unique_ptr<QWidget>>> kept;
    std::map<std::string, int> seen;
    for (const WindowPlacement& p : placements) {
        if (!edit_title.empty() && p.title == edit_title) {
            place(edit_window_, p);
            continue;
        }
        // Numbering repeated titles gives each its own window: two entries titled "A" get the keys
        // ("A", 0) and ("A", 1).
        const Key key{p.title, seen[p.title]++};
        auto it = std::find_if(windows_.begin(), windows_.end(), [&](const auto& entry) {
            return entry.first == key && entry.second;
        });
        std::unique_ptr<QWidget> w =
            it != windows_.end() ? std::move(it->second) : make_window(p.title);
        place(*w, p);
        // Also brings back a reused window that the user had closed, since closing merely hides
        // it.
        w->show();
        kept.emplace_back(key, std::move(w));
    }
    // Windows the new configuration does not list close with the old list.
    windows_ = std::move(kept);
}

} // namespace standin::window
