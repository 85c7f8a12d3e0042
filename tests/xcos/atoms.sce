// The ATOMS archive as a modeller installs it, offline from the file,
// into a Scilab home of its own (the "user" section: as root ATOMS would
// otherwise install into Scilab's own folder): atomsInstall, atomsLoad,
// then the example run from the installed toolbox. The installed modules and libraries find
// each other inside it, not in the build tree.
exec(get_absolute_file_path("atoms.sce") + "support.sci", -1);
archive = getenv("LUM_XCOS_TOOLBOX");
atomsSetConfig("offLine", "True");
try
    atomsInstall(archive, "user");
    failure = "";
catch
    failure = lasterror();
end
check("atomsInstall from the archive", failure == "" & atomsIsInstalled("lumblocks"), failure);
// ATOMS gives the path with SCIHOME unexpanded.
installed = fullpath(strsubst(atomsGetInstalledPath("lumblocks"), "SCIHOME", SCIHOME));
mprintf("     installed in %s\n", installed);
check("installed in the Scilab home", strindex(installed, fullpath(SCIHOME)) == 1, installed);
try
    atomsLoad("lumblocks");
    failure = "";
catch
    failure = lasterror();
end
check("atomsLoad", failure == "" & isdef("LUMPSEUDO"), failure);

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
    ran = size(X.time, "*") == 5 & size(SV.values, 3) == 5;
end
check("the example runs from the installed toolbox", ran, failure);
lum_finish();
