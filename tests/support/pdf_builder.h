#pragma once

#include <QByteArray>
#include <QList>

// A PDF of `objects` (numbered from 1, the first the catalog) with a correct cross-reference table.
inline QByteArray pdf(const QList<QByteArray> &objects)
{
    QByteArray out = "%PDF-1.7\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        offsets.append(out.size());
        out += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = out.size();
    out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype offset : offsets)
        out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

// A stream object holding `content`; `extra` adds entries to its dictionary.
inline QByteArray contentStream(const QByteArray &content, const QByteArray &extra = {})
{
    return "<< /Length " + QByteArray::number(content.size()) + " " + extra + ">>\nstream\n" + content + "\nendstream";
}
