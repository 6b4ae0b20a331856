// Documents that are zips: OpenDocument files, Office Open XML files and EPUBs, told apart by
// what the zip holds rather than by the name. Any other zip is an archive and skipped.
#pragma once

#include <string_view>

#include "app/content/readers/document_reader.hpp"
#include "app/content/readers/text_sink.hpp"
#include "app/content/readers/zip_archive.hpp"

namespace vantle::app::content {

// `bytes` is the whole zip.
ReadOutcome readZipDocument(std::string_view bytes, const ReadLimits& limits);

// The readers of each kind, given the open archive and the document to fill; each returns
// false when a member it needs is missing or is not XML.
bool readOpenDocument(ZipArchive& archive, TextSink& sink, DocumentText& document);
// Whether an OpenDocument file's content is encrypted (its manifest says how).
bool encryptedOpenDocument(ZipArchive& archive);
bool readOfficeOpenXml(ZipArchive& archive, TextSink& sink, DocumentText& document);
bool readEpub(ZipArchive& archive, TextSink& sink, DocumentText& document);

}  // namespace vantle::app::content
