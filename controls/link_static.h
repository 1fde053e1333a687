// A static text that works as a hyperlink: blue, underlined, a hand cursor
// over the whole control, and a click opens the text as an address.
#pragma once

#include <QColor>
#include <QCursor>
#include <QFont>
#include <QLabel>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace mosswick {

// The label that opens the bonus page instead of its own text.
inline constexpr char kBonusLabel[] = "おまけ";
inline constexpr char kBonusPageUrl[] = "https://mosswick.example.com/extras/";

class CLinkStatic : public QLabel {
    Q_OBJECT
public:
    explicit CLinkStatic(QWidget* parent = nullptr);
    ~CLinkStatic() override;

    // The address a label's text opens: the bonus page for "おまけ", else
    // the text itself (an address without a scheme gets http://).
    static QUrl TargetFor(const QString& text);

    // Replaces how addresses are opened (the desktop's URL handler by
    // default), so tests record them instead. An empty function restores
    // the default.
    using UrlOpener = std::function<void(const QUrl&)>;
    static void SetUrlOpener(UrlOpener opener);

    // Opens the link; what the opener answers is not looked at.
    void OnLButtonDown();

    static constexpr QRgb kTextColor = 0xFF0000FF;  // R, G, B = 0, 0, 255

    std::optional<QFont> m_fontUnderline;  // made on the first paint
    QColor m_brushBackground;              // the button face when made
    QCursor m_hHandCursor;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    // Switches to the underlined font the first time the control is drawn.
    void CtlColor();
};

}  // namespace mosswick
