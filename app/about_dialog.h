#pragma once

#include <QDialog>
#include <QString>

namespace app {

// The About box: logo, name, version, tagline, the PTSL note, the open-source
// components with links to their licences, and the legal notice.
class AboutDialog : public QDialog {
    Q_OBJECT

public:
    // `logo_path` is the program logo file; when it cannot be loaded the
    // logo area stays empty.
    explicit AboutDialog(const QString& logo_path, QWidget* parent = nullptr);
};

// The legal-notice line with the current year filled in.
QString legal_notice_text();

// The open-source component list as rich text, one component per line.
QString open_source_components_html();

} // namespace app
