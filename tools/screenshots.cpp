// Opens Kelvari's main window and saves pictures of both notebook pages, in German and in
// English, as PNG files in the directory given as the only argument (disks-de.png, usb-de.png,
// disks-en.png, usb-en.png). Used by `tools/dev run` when there is no display to show the window
// on; it runs under a virtual X server.
#include <gtkmm.h>

#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/main_window.hpp"

namespace {

bool save_png(Gtk::Window& window, const std::string& path) {
  GtkWidget* widget = GTK_WIDGET(window.gobj());
  const int width = gtk_widget_get_width(widget);
  const int height = gtk_widget_get_height(widget);
  GdkPaintable* paintable = gtk_widget_paintable_new(widget);
  GtkSnapshot* snapshot = gtk_snapshot_new();
  gdk_paintable_snapshot(paintable, snapshot, width, height);
  GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
  bool saved = false;
  if (node) {
    graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
    GdkTexture* texture = gsk_renderer_render_texture(gtk_native_get_renderer(GTK_NATIVE(widget)), node, &bounds);
    saved = gdk_texture_save_to_png(texture, path.c_str());
    g_object_unref(texture);
    gsk_render_node_unref(node);
  }
  g_object_unref(paintable);
  return saved;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::cerr << "usage: kelvari-screenshots DIRECTORY\n";
    return 2;
  }
  const std::string dir = argv[1];
  int status = 0;
  auto app = Gtk::Application::create(std::string(kelvari::application_id) + ".screenshots",
                                      Gio::Application::Flags::NON_UNIQUE);
  std::unique_ptr<kelvari::KelvariWindow> window;
  std::vector<std::function<void()>> steps;
  auto shot = [&](const std::string& name, int page) {
    steps.push_back([&, name, page] { window->notebook->set_current_page(page); });
    steps.push_back([&, name] {
      const std::string path = dir + "/" + name + ".png";
      if (save_png(*window, path)) {
        std::cout << path << "\n";
      } else {
        std::cerr << "could not save " << path << "\n";
        status = 1;
      }
    });
  };
  steps.push_back([&] { window->activate_action("win.lang_de"); });
  shot("disks-de", 0);
  shot("usb-de", 1);
  steps.push_back([&] { window->activate_action("win.lang_en"); });
  shot("disks-en", 0);
  shot("usb-en", 1);
  steps.push_back([&] { app->quit(); });

  app->signal_activate().connect([&] {
    window = std::make_unique<kelvari::KelvariWindow>();
    app->add_window(*window);
    window->present();
    auto next = std::make_shared<std::size_t>(0);
    Glib::signal_timeout().connect(
        [&, next] {
          steps[(*next)++]();
          return *next < steps.size();
        },
        400);
  });
  const int run_status = app->run(1, argv);
  window.reset();
  return status != 0 ? status : run_status;
}
