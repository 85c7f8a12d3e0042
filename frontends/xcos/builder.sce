// Builds the lumblocks toolbox in place: the bridge, the embedding layer
// it opens and the block modules (with CMake, from the repository this
// folder is in, against the installed Scilab headers), then the interface
// macros.
// Afterwards, exec loader.sce loads the toolbox.
//   exec builder.sce
function lumblocks_build()
    root = get_absolute_file_path("builder.sce");
    source = fullpath(root + "../..");
    build = root + "build";
    configure = msprintf("cmake -S ""%s"" -B ""%s"" -DCMAKE_BUILD_TYPE=Release -DLUM_BUILD_TESTS=OFF -DLUM_BUILD_XCOS=ON -DLUM_XCOS_TOOLBOX_DIR=""%s""", source, build, fullpath(root));
    compile = msprintf("cmake --build ""%s"" --target lum_xcos_toolbox --parallel 4", build);
    for command = [configure, compile]
        mprintf("%s\n", command);
        if host(command) <> 0 then
            error(msprintf("lumblocks: the build failed (%s)", command));
        end
    end
    genlib("lumblockslib", root + "macros", %t);
endfunction
lumblocks_build();
clear lumblocks_build;
