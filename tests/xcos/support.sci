// What the Xcos test scripts share: diagrams built in a script, the
// diagram compiler's messages printed, and a tally of checks.
//
// The scripts read LUM_XCOS_TOOLBOX (the built toolbox, loaded here with
// Xcos's own block libraries, or the ATOMS archive, which the script
// installs itself) and LUM_XCOS_OUT (a folder for what they write) from
// the environment.

ilib_verbose(0);
if isdir(getenv("LUM_XCOS_TOOLBOX")) then
    exec(getenv("LUM_XCOS_TOOLBOX") + "/loader.sce", -1);
    // Xcos's own blocks, which the diagrams use too.
    loadXcosLibs();
    loadScicos();
end
funcprot(0);

// Headless, messagebox is disabled: print what it would show.
function messagebox(msg, varargin)
    mprintf("messagebox: %s\n", strcat(string(msg), " | "));
endfunction

// The block with its dialog answered by exprs, as the diagram compiler
// evaluates it.
function blk = configured(blk, exprs)
    blk.graphics.exprs = exprs;
    scicos_getvalue = setvalue;
    getvalue = setvalue;
    needcompile = 0;
    %scicos_context = struct();
    %scicos_prob = %f;
    execstr("blk = " + blk.gui + "(""set"", blk);");
endfunction

// A regular link from output port pa of object a to input port pb of b,
// and an activation link.
function l = rlink(a, pa, b, pb)
    l = scicos_link(from=[a pa 0], to=[b pb 1], ct=[1 1]);
endfunction
function l = elink(a, pa, b, pb)
    l = scicos_link(from=[a pa 0], to=[b pb 1], ct=[5 -1]);
endfunction

// A diagram of the given blocks (the first is the clock that activates
// the rest), with links given as rows [from port to port kind], kind 1
// regular, 5 activation.
function scs_m = diagram(blocks, links, tf)
    scs_m = scicos_diagram();
    scs_m.props.tf = tf;
    for k = 1:length(blocks)
        scs_m.objs(k) = blocks(k);
    end
    for k = 1:size(links, 1)
        r = links(k, :);
        if r(5) == 1 then
            scs_m.objs($+1) = rlink(r(1), r(2), r(3), r(4));
        else
            scs_m.objs($+1) = elink(r(1), r(2), r(3), r(4));
        end
    end
endfunction

// A clock of period 0.1 from time 0, and a random source of a rows x
// cols matrix of standard normal values, seeded.
function blk = lum_clock()
    blk = configured(SampleCLK("define"), ["0.1"; "0"]);
endfunction
function blk = normal_source(rows, cols, seed)
    blk = configured(RAND_m("define"), ["1"; "1"; sci2exp(zeros(rows, cols)); sci2exp(ones(rows, cols)); sci2exp([seed seed + 1])]);
endfunction
function blk = sink(name)
    blk = configured(TOWS_c("define"), ["1000"; name; "0"]);
endfunction

// Simulates; returns "" or the error it stopped with.
function failure = simulate(scs_m, tf)
    failure = "";
    try
        Info = scicos_simulate(scs_m, list(), "nw");
    catch
        failure = strcat(lasterror(), " ");
    end
    // The to-workspace variables land here; hand them to the caller (I1,
    // O1, ...: the ports of the round trips).
    names = ["X", "Y", "U", "S", "V", "Z", "P", "R", "MU", "MS", "MV", "MZ", "MP", ..
             "I" + string(1:8), "O" + string(1:8)];
    found = [];
    for n = names
        if isdef(n, "l") then
            found($+1) = n;
        end
    end
    if found <> [] then
        execstr("[" + strcat(found, ",") + "] = resume(" + strcat(found, ",") + ")");
    end
endfunction

global lum_failures lum_passes
lum_failures = 0;
lum_passes = 0;
function check(name, ok, detail)
    global lum_failures lum_passes
    if ok then
        lum_passes = lum_passes + 1;
        mprintf("ok   %s\n", name);
    else
        lum_failures = lum_failures + 1;
        mprintf("FAIL %s: %s\n", name, strcat(string(detail), " "));
    end
endfunction
// Prints the tally and ends the interpreter at once. Its normal
// shutdown (exit) may corrupt its own heap and hang once a script has run
// simulations and matrix products, with or without this toolbox loaded;
// the driver reads the verdict from the tally line instead of the exit
// status.
function lum_finish()
    global lum_failures lum_passes
    mprintf("xcos checks: %d passed, %d failed\n", lum_passes, lum_failures);
    host("kill -9 " + string(getpid()));
endfunction

// One step of a to-workspace record as a signal-file cell: the values
// in column-major order, each in 17 significant digits, which read back
// to the same double. A matrix is recorded one page per step, a column
// vector one row per step.
function cell = csv_cell(values, k)
    if ndims(values) == 3 | size(values, 1) == 1 then
        v = values(:, :, k);
    else
        v = values(k, :);
    end
    cell = strcat(msprintf("%.17g\n", v(:)), " ");
endfunction

// Writes the records (a list of to-workspace structs, one per port) as a
// signal file: a header, then one row per step.
function write_signal(file, records)
    n = size(records(1).time, "*");
    header = "time";
    for p = 1:length(records)
        header = header + msprintf(",p%d", p - 1);
    end
    lines = header;
    for k = 1:n
        row = msprintf("%.17g", records(1).time(k));
        for p = 1:length(records)
            row = row + "," + csv_cell(records(p).values, k);
        end
        lines($+1) = row;
    end
    mputl(lines, file);
endfunction
