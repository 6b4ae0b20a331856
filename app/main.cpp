// vantle-app: the app stand-in that answers `vantle` with a real, live index.
#include "app/vantle_app.hpp"

int main(int argc, char** argv) { return vantle::app::runApp(argc, argv); }
