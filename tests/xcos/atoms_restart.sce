// Scilab started again after the ATOMS install of atoms.sce, as a modeller
// starts it: ATOMS has loaded the toolbox by itself (and Scilab has
// protected what it defined). Xcos's own libraries must still load, as
// every script that builds a diagram loads them, and the example must run
// from the installed toolbox, whose modules and libraries find each other
// inside it, not in the build tree.
exec(get_absolute_file_path("atoms_restart.sce") + "support.sci", -1);
check("ATOMS loaded the toolbox at start", atomsIsLoaded("lumblocks") & isdef("LUMPSEUDO"), "not loaded");
try
    loadXcosLibs();
    loadScicos();
    failure = "";
catch
    failure = lasterror();
end
check("loadXcosLibs() and loadScicos() after the start", failure == "" & isdef("SampleCLK"), failure);
installed = fullpath(strsubst(atomsGetInstalledPath("lumblocks"), "SCIHOME", SCIHOME));

// Every library the modules and the adapter load, resolved inside the
// installed toolbox.
files = [installed + "/lib/liblumblocks_adapter.so"; installed + "/modules/" + findfiles(installed + "/modules", "*.mexa64")];
for k = 1:size(files, "*")
    file = files(k);
    resolved = unix_g("ldd " + file + " | grep liblum_");
    inside = size(resolved, "*") == 2 & size(grep(resolved, installed + "/"), "*") == 2;
    [folder, name, extension] = fileparts(file);
    check(name + extension + ": its libraries are the toolbox''s", inside, strcat(resolved, " | "));
end
clear files file resolved inside folder name extension k;

clear X SV;
try
    exec(installed + "/examples/least_squares.sce", -1);
    failure = "";
catch
    failure = lasterror();
end
ran = failure == "" & isdef("X") & isdef("SV");
if ran then
    ran = size(X.time, "*") > 1 & size(SV.time, "*") == size(X.time, "*");
end
check("the example runs from the installed toolbox", ran, failure);
lum_finish();
