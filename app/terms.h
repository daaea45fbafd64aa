#pragma once

#include <QDialog>
#include <QString>

class QPushButton;
class QShowEvent;
class QTextBrowser;

namespace app {

// Changes whenever the licence or privacy text changes, so every user accepts again.
inline constexpr const char* EULA_VERSION = "1.0";

// A text shipped inside the program under ":/texts/"; empty when missing.
QString bundled_text(const QString& file_name);

// The licence agreement, a blank line, a line of 60 "─", a blank line, then the
// privacy policy.
QString terms_text();

// Reads and writes the terms record "eula.json" in the given data folder.
class EulaManager {
public:
    explicit EulaManager(QString data_dir);

    // True only for a record with "accepted" the JSON value true and
    // "eula_version" equal to EULA_VERSION; anything unreadable is "no".
    bool is_accepted() const;
    // Writes the record (creating the folder); false when it could not be written.
    bool accept() const;
    QString record_path() const;

private:
    QString data_dir_;
};

// The terms dialog. The accepting form has no parent and no window close
// button; "I Agree" unlocks once the text has been scrolled to its end.
class EulaDialog : public QDialog {
    Q_OBJECT

public:
    explicit EulaDialog(bool read_only = false, QWidget* parent = nullptr);
    // The same dialog showing `text` in place of the bundled terms.
    EulaDialog(bool read_only, QWidget* parent, const QString& text);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void update_agree_button();

    QTextBrowser* browser_ = nullptr;
    QPushButton* agree_button_ = nullptr; // absent in the read-only form
};

} // namespace app
