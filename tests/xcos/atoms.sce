// The ATOMS archive as a modeller installs it, offline from the file,
// into a Scilab home of its own (the "user" section: as root ATOMS would
// otherwise install into Scilab's own folder): atomsInstall, atomsLoad and
// Xcos's own libraries after it, as the README has it. The driver then
// starts Scilab again in the same home (atoms_restart.sce), where ATOMS
// loads the toolbox by itself.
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
autoloaded = atomsAutoloadList();
check("loaded at every start", or(autoloaded(:, 1) == "lumblocks"), sci2exp(autoloaded));
try
    atomsLoad("lumblocks");
    failure = "";
catch
    failure = lasterror();
end
check("atomsLoad", failure == "" & isdef("LUMPSEUDO"), failure);
try
    loadXcosLibs();
    loadScicos();
    failure = "";
catch
    failure = lasterror();
end
check("loadXcosLibs() and loadScicos() after atomsLoad", failure == "" & isdef("SampleCLK"), failure);
lum_finish();
