#include "crashvane/DetailDialog.h"

#include <QDialogButtonBox>
#include <QTextBrowser>
#include <QVBoxLayout>

DetailDialog::DetailDialog(QWidget* parent)
    : QDialog(parent),
      m_textBrowser(new QTextBrowser(this)),
      m_buttonBox(new QDialogButtonBox(QDialogButtonBox::Close, Qt::Horizontal, this))
{
    resize(640, 480);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_textBrowser);
    layout->addWidget(m_buttonBox);
    // Close has the reject role: it hides the dialog, a later Details click shows it again.
    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

DetailDialog::~DetailDialog() = default;

void DetailDialog::setText(const QString& text)
{
    m_textBrowser->setPlainText(text);
}
