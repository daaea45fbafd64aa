/*
 * Builds the modal About box completely in its constructor: a header widget stacked on a body
 * widget, with no spacing or margin between them. The wording comes partly from constants and
 * partly from bundled text files, which the two free functions tidy up before the body shows them.
 * The helpers in the unnamed namespace create the labels and tag them with a "role" property.
 * Widgets get a parent when they are created, so the dialog deletes them with itself.
 */
#include "app/about_dialog.h"

#include "app/terms.h"
#include "app/version.h"

#include <QDate>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

namespace app {

namespace {

constexpr int LOGO_HEIGHT = 72;

QLabel* styled_label(const QString& text, const char* role, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setProperty("role", QString::fromLatin1(role));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// Stacks a title over a rich-text paragraph and appends both to `body` as one nested layout. The
// layout is created without a parent, and addLayout at the end hands it to `body`. The caller must
// escape characters such as "<" or "&" in `html`.
void add_section(QVBoxLayout* body, const QString& title, const QString& html, QWidget* parent) {
    auto* section = new QVBoxLayout;
    section->setContentsMargins(0, 0, 0, 0);
    section->setSpacing(4);

    auto* title_label = new QLabel(title, parent);
    title_label->setProperty("role", QStringLiteral("about_section"));
    section->addWidget(title_label);

    auto* text_label = new QLabel(html, parent);
    text_label->setWordWrap(true);
    // Set explicitly because automatic detection would treat a text without tags as plain text.
    text_label->setTextFormat(Qt::RichText);
    // Makes the label open a clicked link itself; otherwise it would only emit linkActivated.
    text_label->setOpenExternalLinks(true);
    text_label->setProperty("role", QStringLiteral("about_text"));
    section->addWidget(text_label);

    body->addLayout(section);
}

} // namespace

QString legal_notice_text() {
    // Trimming drops the file's final line break, which would otherwise reach the label. The year
    // is read on each call, and every "{year}" in the text is replaced.
    return bundled_text(QStringLiteral("legal_notice.txt"))
        .trimmed()
        .replace(QStringLiteral("{year}"), QString::number(QDate::currentDate().year()));
}

QString open_source_components_html() {
    // The file keeps one component per line so that it stays easy to edit.
    QStringList lines;
    const QStringList raw = bundled_text(QStringLiteral("components.html")).split(u'\n');
    for (const QString& line : raw) {
        // Blank lines would become empty rows. Trimming also removes the "\r" that the split
        // leaves in a file with Windows line ends, so "a\r\n\r\n b\r\n" gives "a<br>b".
        if (!line.trimmed().isEmpty())
            lines << line.trimmed();
    }
    return lines.join(QStringLiteral("<br>"));
}

AboutDialog::AboutDialog(const QString& logo_path, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("About Veilo Rendavo"));
    // Only the width is fixed, and the height follows the content. With the body's side margins of
    // 30, wrapped text gets 480 - 60 = 420 pixels.
    setFixedWidth(480);
    setModal(true);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* header = new QWidget(this);
    header->setAttribute(Qt::WA_StyledBackground, true);
    header->setObjectName(QStringLiteral("about_header"));
    auto* header_layout = new QVBoxLayout(header);
    header_layout->setContentsMargins(30, 30, 30, 24);
    header_layout->setSpacing(6);
    header_layout->setAlignment(Qt::AlignCenter);

    auto* logo = new QLabel(header);
    logo->setObjectName(QStringLiteral("logo"));
    logo->setAlignment(Qt::AlignCenter);
    const QPixmap pixmap(logo_path);
    // A null pixmap cannot be scaled, so the label stays empty but keeps its place in the layout.
    // Scaling by height keeps the proportions: a 200 x 144 image becomes 100 x 72.
    if (!pixmap.isNull())
        logo->setPixmap(pixmap.scaledToHeight(LOGO_HEIGHT, Qt::SmoothTransformation));
    header_layout->addWidget(logo);

    header_layout->addWidget(styled_label(QStringLiteral("Veilo Rendavo"), "about_title", header));
    header_layout->addWidget(styled_label(
        QStringLiteral("Version ") + QString::fromUtf8(APP_VERSION), "subtitle", header));
    header_layout->addWidget(styled_label(bundled_text(QStringLiteral("tagline.txt")).trimmed(),
                                          "about_tagline", header));
    outer->addWidget(header);

    // The body keeps the dialog's own background.
    auto* body = new QWidget(this);
    auto* body_layout = new QVBoxLayout(body);
    body_layout->setContentsMargins(30, 20, 30, 24);
    body_layout->setSpacing(16);

    add_section(body_layout, QStringLiteral("AVID PRO TOOLS SCRIPTING (PTSL)"),
                QStringLiteral("Communicates with Pro Tools via Avid's PTSL gRPC interface. "
                               "Pro Tools is a trademark of Avid Technology, Inc."),
                body);
    add_section(body_layout, QStringLiteral("OPEN SOURCE COMPONENTS"),
                open_source_components_html(), body);

    body_layout->addWidget(styled_label(legal_notice_text(), "legal", body));

    auto* buttons = new QHBoxLayout;
    // Equal stretches on both sides keep the button centred at its own width.
    buttons->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("Close"), body);
    close->setProperty("role", QStringLiteral("primary"));
    // The button ends the dialog as accepted, while Escape ends it as rejected.
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(close);
    buttons->addStretch(1);
    body_layout->addLayout(buttons);
    outer->addWidget(body);
}

} // namespace app
