// The stand-in's Edit window: the session model drawn live, with the
// selection, edit selection and Fit All Tracks to Window going back into the
// same model the PTSL commands read.
#pragma once

#include <atomic>

#include <QLabel>
#include <QWidget>

#include "standin/host.h"
#include "standin/window/configuration_windows.h"
#include "standin/window/timeline_view.h"

namespace standin::window {

class EditWindow : public QWidget {
    Q_OBJECT
public:
    explicit EditWindow(Host& host, QWidget* parent = nullptr);
    ~EditWindow() override;

    TimelineView& timeline() { return *view_; }
    QString status_text() const { return status_->text(); }
    const ConfigurationWindows& configuration_windows() const { return configurations_; }

    // Reads the model anew and repaints; changes arrive here queued from
    // whatever thread made them.
    void refresh();

private:
    void on_selection_dragged(int64_t in, int64_t out);
    void on_name_clicked(const QString& track, bool extend);
    void on_lane_area_resized(int height);
    void fit_all_tracks();
    // Window actions report in the status strip; the model is left as it was.
    template <class F> void act(F&& f);

    Host& host_;
    TimelineView* view_;
    QLabel* status_;
    QString problem_;
    ConfigurationWindows configurations_;
    std::atomic<bool> refresh_pending_{false};
    int observer_ = 0;
};

} // namespace standin::window
