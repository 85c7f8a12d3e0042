// Loads the lumblocks toolbox (built by builder.sce, or staged by the
// CMake build): exec loader.sce
exec(get_absolute_file_path("loader.sce") + "etc/lumblocks.start", -1);
