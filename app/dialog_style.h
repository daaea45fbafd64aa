#pragma once

namespace app {

// Style sheet shared by the About box and the terms dialog. The emphasised
// button of each dialog carries the object name "primary".
inline constexpr const char* _DIALOG_STYLE = R"(
QDialog, QWidget { background-color: #183135; color: #cccccc; }
QPushButton {
    background-color: #1e4550; color: #8ab8be;
    border-radius: 4px; padding: 6px 14px;
}
QPushButton:hover { background-color: #2a5f6f; }
QPushButton:disabled { background-color: #122830; color: #3a5a60; }
QPushButton#primary { background-color: #1a6a3a; color: white; }
QPushButton#primary:hover { background-color: #1e8048; }
QPushButton#primary:disabled { background-color: #122830; color: #3a5a60; }
QLineEdit {
    background-color: #122830; color: #cccccc;
    border: 1px solid #2a4f58; border-radius: 3px; padding: 6px 8px;
}
QTextBrowser {
    background-color: #122830; color: #cccccc;
    border: 1px solid #2a4f58; border-radius: 4px;
}
QFrame[frameShape="4"] { color: #2a4f58; }
QScrollBar:vertical { background: #122830; width: 8px; border-radius: 4px; }
QScrollBar::handle:vertical { background: #2a4f58; border-radius: 4px; min-height: 20px; }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }
)";

} // namespace app
