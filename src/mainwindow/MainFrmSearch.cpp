// The search command: a text and its fields from the search dialog, every
// listed catalog opened, the tree rebuilt with the text filter.
#include "MainFrm.h"

#include "app/Preferences.h"
#include "dialogs/SearchFrm.h"
#include "platform/TextCodec.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QScreen>

void TfrmMainNew::btnSearchClick()
{
    if (!frmSearch)
        frmSearch = new TfrmSearch(this);

    int left = x() + width() / 2;
    if (left < 0)
        left = 20;
    int top = y() + 100;
    if (top < 0)
        top = 20;
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        // The outer size, frame included (known once it was shown).
        const QSize size = frmSearch->frameGeometry().size();
        if (area.width() < left + size.width())
            left = area.width() - size.width() - 20;
        if (area.height() < top + size.height())
            top = area.height() - size.height() - 50;
    }
    frmSearch->move(left, top);
    if (frmSearch->exec() != QDialog::Accepted)
        return;

    SearchText = TextCodec::ToStored(frmSearch->edtKeyword->text());
    TextSearch = true;

    // Every listed catalog, in list order; one that is open already is kept,
    // one that cannot be opened has reported it and is left out.
    QStringList names;
    for (int row = 0; row < lbxCatalogs->count(); ++row)
        names.append(CatalogItemName(lbxCatalogs->item(row)));
    for (const QString &name : names)
        OpenCatalog(name, QByteArray());

    RefreshTree(true);
    // The list shows the keywords of the open catalogs, the new ones too.
    FillKeywordList();
    KeywordPanelMode = 2;
    LayoutKeywordPanel();
}
