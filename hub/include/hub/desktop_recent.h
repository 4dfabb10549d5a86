#pragma once

#include <base/webview/application.h>
#include <fenra/recent/desktop.h>
#include <glib.h>
#include <hub/catalogue.h>

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// The desktop's list of recently used files (GtkRecentManager, recently-used.xbel under the
// data home), both ways: the documents the hub opens are added to it, so the file manager,
// the file choosers and the docks list them too, and the documents of the suite's types it
// lists join the hub's rows. The manager is a GTK object and lives on the GUI thread; the
// recent commands run on the blocking pool, so they read a copy of its entries kept here.
namespace fenra::hub {

// The event the page hears when the desktop's list changed (no payload): it asks for its
// rows again.
inline constexpr std::string_view kRecentChanged = "recent-changed";

// Whether a document opened is added to the desktop's recent list (the program's own opening
// does so; the tests of the opening itself leave the list alone).
enum class DesktopList { left_alone, added_to };

class DesktopRecent {
  public:
    // Any thread: the local files of the suite's types the desktop lists, as last read.
    std::vector<recent::DesktopEntry> entries() const;

    // Any thread: `path` was just opened in `app`. Adds it to the desktop's list with its
    // MIME type (known from its name, or a folder for an app that opens folders) and the
    // app's program as its command line ("fenrakaddo %u"). Nothing is written while the
    // desktop's settings keep no recent files (gtk-recent-files-enabled). The manager is the
    // process's one, so no copy is needed for it.
    static void opened(const CatalogueApp& app, std::string_view path);

    // Any thread: removes the desktop's entries for the file at `path` (every spelling of it
    // that names the same file, and its own file:// URI), and only those. The copy forgets
    // them at once, so that the next listing no longer has them.
    void forget(std::string_view path);

    // GUI thread, once: reads the desktop's list and follows it through the manager's
    // `changed` signal, telling the page of `app`'s main window (kRecentChanged) each time.
    void watch(webview::Application& app);
    // GUI thread: stops following it (the loop has ended).
    void stop_watching();

  private:
    struct Item {
        std::string uri;
        recent::DesktopEntry entry;
    };
    void read_list();  // GUI thread

    mutable std::mutex mutex_;
    std::vector<Item> items_;
    gulong changed_handler_ = 0;
};

}  // namespace fenra::hub
