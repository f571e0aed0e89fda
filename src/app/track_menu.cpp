// "Файл → Экспорт трека…": the chosen objects' tracks over the interval on
// the form, through the same request and pass as a report.

#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QStringList>

#include "app/main_window.h"
#include "app/qt_user_services.h"
#include "calc/memory.h"
#include "run/track_run.h"

namespace vedograf::app {

void TForm1::TrackExportMenuItemClick() {
  if (running_) return;
  const QStringList formats{QStringLiteral("GPX"), QStringLiteral("KML"), QStringLiteral("GeoJSON")};
  bool ok = false;
  const QString chosen = QInputDialog::getItem(this, QStringLiteral("Экспорт трека"), QStringLiteral("Формат:"),
                                               formats, 0, false, &ok);
  if (!ok) return;
  const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("Папка для треков"),
                                                           QString::fromStdString(PullState().ReportsFolder));
  if (folder.isEmpty()) return;
  const TTrackFormat format = chosen == formats[0]   ? TTrackFormat::Gpx
                              : chosen == formats[1] ? TTrackFormat::Kml
                                                     : TTrackFormat::GeoJson;
  const std::vector<std::filesystem::path> files = ExportTracks(format, folder.toStdString());
  if (files.empty()) return;
  QString list;
  for (const std::filesystem::path& f : files) list += QString::fromStdString(f.string()) + QLatin1Char('\n');
  QMessageBox::information(this, QStringLiteral("Экспорт трека"), QStringLiteral("Записаны файлы:\n") + list);
}

std::vector<std::filesystem::path> TForm1::ExportTracks(TTrackFormat format, const std::filesystem::path& folder) {
  if (running_) return {};
  running_ = true;
  SetBusy(true, false);
  form_ = PullState();
  // The report choices on the form stay as they are: the track run picks its
  // own calculators on a copy.
  TFormState trackForm = form_;
  TTrackRun track(format, folder, false, trackForm);
  TReportDriver driver(*services_, track, TMemory::Default());
  session_.Run(trackForm, *services_, JobOptions(), track.Starter(driver, *services_));
  SetBusy(false, false);
  running_ = false;
  if (closeAsked_) close();
  return track.Files();
}

}  // namespace vedograf::app
