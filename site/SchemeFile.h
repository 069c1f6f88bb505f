#pragma once
// Writing the site scheme "mapobjects.xml" back (the editor) and telling whether its content
// changed since it was loaded or saved.

#include <QByteArray>
#include <QString>

#include <pugixml.hpp>

// The document's text as it is written: no indentation or line breaks added, the document's own
// XML declaration kept, UTF-8 throughout (a declaration that names another encoding, such as
// the 8-bit one a scheme was read from, is set to say "UTF-8").
QByteArray SchemeDocumentText(pugi::xml_node Document);
// Writes Document (the document node, or any node of the document) as "mapobjects.xml" into the
// SCHEME folder, atomically: the old file stays whole until the new one is complete. False with
// the reason in Error.
bool SaveSchemaDocument(pugi::xml_node Document, QString* Error = nullptr);
// A fingerprint of the content of Element and everything below it, for this run of the program:
// equal for equal content, different (but for a negligible chance) for any change, also one
// that keeps the length. The
// texts of embedded pictures ("image" elements) are left out: they change only through
// EmbedImageFile and RemoveEmbeddedImage, which EmbeddedPictureRevision counts, so a check for
// changes costs little even for a scheme that holds many large pictures.
QByteArray SchemeContentDigest(pugi::xml_node Element);
