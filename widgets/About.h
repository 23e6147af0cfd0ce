#pragma once
// The about box: logo, product name, running version and the maker's
// address and rights notices. A frameless, non-modal window that the editor
// keeps and shows again; any click inside closes (hides) it.

#include <QWidget>

class QLabel;

class About : public QWidget {
    Q_OBJECT

public:
    explicit About(QWidget* parent = nullptr);

public slots:
    void mousePressEvent(QMouseEvent* event) override;
    // Applies the form texts in the current language; `value` is not used.
    void changeLanguage(int value);

private:
    void setupUi();
    void retranslateUi();
    // "v " and the setting "Version" ("v " alone when it is absent).
    void showVersion();

    QLabel* m_title = nullptr;
    QLabel* m_name = nullptr;
    QLabel* m_version = nullptr;
    QLabel* m_url = nullptr;
    QLabel* m_company = nullptr;
    QLabel* m_rights = nullptr;
};
