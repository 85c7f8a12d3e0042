// LUMFACTOR in Xcos on one input with each choice of order and signs,
// written for the driver to compare with `sfhost run lumfactor` and
// Octave's lumfactor_run given the same choices, bit for bit (cases.txt
// and octave_cases.txt). Each front end's default is compared where
// another shares it: a block saved with the dimensions alone keeps the
// module's order, as sfhost run does; one from the palette sorts, as
// lumfactor_run does.
exec(get_absolute_file_path("front_ends.sce") + "support.sci", -1);
out = getenv("LUM_XCOS_OUT");
tf = 0.95;  // ten steps

// name, the block's fields after its dimensions ("define": as from the
// palette; []: the dimensions alone), sfhost run's options, lumfactor_run's.
choices = list( ..
    list("saved_before", [], "", """descending"", false"), ..
    list("raw", ["0"; "0"; "0"], "", """descending"", false, ""signs"", false"), ..
    list("palette", "define", "--descending", ""), ..
    list("descending_signs", ["1"; "1"; "0"], "--descending;--canonical-signs", """signs"", true"), ..
    list("raw_signs", ["0"; "1"; "0"], "--canonical-signs", """descending"", false, ""signs"", true"));
cases = [];
octave_cases = [];
results = list();
simulated = %t;
for c = 1:length(choices)
    row = choices(c);
    blk = LUMFACTOR("define");
    if row(2) == [] then
        exprs = "[4 3]";
    else
        exprs = blk.graphics.exprs;
        exprs(1) = "[4 3]";
        if row(2) <> "define" then
            exprs(2:4) = row(2);
        end
    end
    blk = configured(blk, exprs);
    clear X U S V;
    blocks = list(lum_clock(), normal_source(4, 3, 67), blk, sink("X"), sink("U"), sink("S"), sink("V"));
    links = [1 1 2 1 5; 1 1 4 1 5; 1 1 5 1 5; 1 1 6 1 5; 1 1 7 1 5;
        2 1 3 1 1; 2 1 4 1 1; 3 1 5 1 1; 3 2 6 1 1; 3 3 7 1 1];
    failure = simulate(diagram(blocks, links, tf));
    check(row(1) + " simulates", failure == "", failure);
    if failure <> "" then
        results(c) = [];
        simulated = %f;
        continue
    end
    tag = "lumfactor_" + row(1);
    write_signal(out + "/" + tag + ".in.csv", list(X));
    write_signal(out + "/" + tag + ".out.csv", list(U, S, V));
    fields = [tag; "lumfactor"; "[4 3]"; row(3)];
    cases($+1) = strcat(fields(fields <> ""), ";");
    fields = [tag; "lumfactor_run"; "[4 3]"; "3"; row(4)];
    octave_cases($+1) = strcat(fields(fields <> ""), ";");
    results(c) = list(U, S, V);
end

// The choices must matter on this input, or agreeing would prove little:
// some step is out of order, and the signs turn some column.
// (results holds each choice's U, S, V in the order of choices.)
if simulated then
    [raw, palette, raw_signs] = (results(2), results(3), results(5));
    check("the module leaves some step out of descending order", ..
        or(raw(2).values <> palette(2).values), "every step sorted");
    check("canonical signs negate some column", ..
        or(raw(1).values <> raw_signs(1).values), "no sign changed");
end
mputl(cases, out + "/cases.txt");
mputl(octave_cases, out + "/octave_cases.txt");
lum_finish();
