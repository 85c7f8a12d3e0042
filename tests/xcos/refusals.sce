// What goes wrong reaches the user: a refused dialog parameter shows the
// block's own message and keeps the dialog open; a module that cannot be
// found, an error status at start or during the run, and ports that do
// not match what the module declares stop the simulation with a message
// naming the block; what a module prints appears in the console.
// LUM_MODULE_PATH holds LUM_XCOS_OUT/mods, where the script puts files
// that are no whole module, and the engine's faulty test modules.
exec(get_absolute_file_path("refusals.sce") + "support.sci", -1);

// The dialog, answered from a queue: each call takes the next answer
// (exprs, its fields after those given as the dialog had them), or
// cancels when none is left; messages are recorded.
global answers shown asked
function varargout = scicos_getvalue(title, labels, typ, ini)
    global answers asked
    asked = asked + 1;
    n = size(labels, "*");
    exprs = ini;
    ok = answers <> list();
    if ok then
        given = answers(1);
        answers(1) = null();
        exprs(1:size(given, "*")) = given(:);
    end
    varargout = list(ok);
    for i = 1:n
        if ok then
            varargout($+1) = evstr(exprs(i));
        else
            varargout($+1) = [];
        end
    end
    varargout($+1) = exprs;
endfunction
function message(text)
    global shown
    shown($+1) = strcat(text, " ");
endfunction

// One row per case: the block, the answers in order, the messages shown.
dialogs = list( ..
    list("LUMPROD", list("[2 3]"), "LUMPROD (Dimensions [m p n]): The parameter must be a 3 elements vector"), ..
    list("LUMFACTOR", list("[2 3 4]"), "LUMFACTOR (Dimensions of the input matrix X, [m n]): The parameter must be a 2 elements vector"), ..
    list("LUMPSEUDO", list(["[3 2]"; "0"]), "LUMPSEUDO (Tolerance): Tolerance must be greater than zero"), ..
    list("LUMPSEUDO", list(["[3 2]"; "[1 2]"]), "LUMPSEUDO (Tolerance): The parameter must be a real number"), ..
    list("LUMPSEUDO", list(["[3 2]"; "%i"]), "LUMPSEUDO (Tolerance): The parameter must be a real number"), ..
    list("LUMPSEUDO", list(["[3 2]"; "int8(0)"]), "LUMPSEUDO (Tolerance): Tolerance must be greater than zero"), ..
    list("LUMPSEUDO", list(["[3 2]*%i"; "%i"]), "LUMPSEUDO (Dimensions of the input matrix X, [m n]): Parameters must be real finite vectors"), ..
    list("LUMPROD", list("[2 3 2]+%i"), "LUMPROD (Dimensions [m p n]): Parameters must be real finite vectors"), ..
    list("LUMPROD", list("int32([2 0 2])"), "LUMPROD (Dimensions [m p n]): Dimensions must be greater than zero"), ..
    list("LUMFACTOR", list("uint8([2 3 4])"), "LUMFACTOR (Dimensions of the input matrix X, [m n]): The parameter must be a 2 elements vector"), ..
    list("LUMPROD", list("[65536 32768 1]"), "LUMPROD (Dimensions [m p n]): Dimensions are too large"));
for c = 1:length(dialogs)
    row = dialogs(c);
    answers = row(2);
    shown = [];
    asked = 0;
    execstr("blk = " + row(1) + "(""define"");");
    before = blk.model;
    execstr("blk = " + row(1) + "(""set"", blk);");
    name = row(1) + " " + strcat(row(2)(1), " ");
    check(name + ": the block''s message", shown == row(3), "shown: " + strcat(string(shown), " | "));
    check(name + ": the dialog stays open", asked == 2, msprintf("asked %d time(s)", asked));
    check(name + ": the block is unchanged", and(blk.model.opar == before.opar) & and(blk.model.in == before.in), "the model changed");
end

// Values the module accepts as sfhost and Octave do: integers, read as
// their values, and complex values whose imaginary parts are all zero
// (x+0i, which both take as real). Each goes to the model as the doubles
// the module reads.
accepted = list( ..
    list("LUMPSEUDO", ["[3 2]"; "int8(1)"], list([3 2], 1)), ..
    list("LUMPSEUDO", ["int16([3 2])"; "1+0*%i"], list([3 2], 1)), ..
    list("LUMPROD", "int32([2 3 2])", list([2 3 2])), ..
    list("LUMPROD", "[2 3 2]+0*%i", list([2 3 2])), ..
    list("LUMFACTOR", "uint64([4 3])", list([4 3])));
for c = 1:length(accepted)
    row = accepted(c);
    answers = list(row(2));
    shown = [];
    asked = 0;
    execstr("blk = " + row(1) + "(""set"", " + row(1) + "(""define""));");
    name = row(1) + " " + strcat(row(2), " ");
    kept = blk.model.opar;
    same = length(kept) == 1 + length(row(3));
    for k = 1:length(row(3))
        same = same & type(kept(k + 1)) == 1 & isreal(kept(k + 1)) & and(kept(k + 1) == row(3)(k));
    end
    check(name + ": accepted", shown == [] & asked == 1, "shown: " + strcat(string(shown), " | "));
    check(name + ": kept as doubles", same, sci2exp(kept));
end
check("LUMFACTOR uint64([4 3]): ports 4x3", and(blk.model.in == 4) & and(blk.model.in2 == 3), sci2exp(blk.model.in));

// An accepted answer after a refused one resizes the ports as matrices.
answers = list("[1 2 3]", "[2 5]");
shown = [];
asked = 0;
blk = LUMFACTOR("set", LUMFACTOR("define"));
check("LUMFACTOR [2 5] after a refusal: ports", and(blk.model.in == 2) & and(blk.model.in2 == 5) & ..
    and(blk.model.out == [2; 2; 5]) & and(blk.model.out2 == [2; 2; 2]), "ports " + sci2exp(blk.model.out));
clearglobal answers shown asked;
clear scicos_getvalue message;

// A test block: the module and its ports as given, kept by the set job.
function [x, y, typ] = LUMTEST(job, arg1, arg2)
    x = []; y = []; typ = [];
    if job == "set" then
        x = arg1;
    end
endfunction
function blk = test_block(module, in_rows, in_cols, out_rows, out_cols)
    blk = LUMPROD("define");
    blk.gui = "LUMTEST";
    blk.model.opar = list(int8(ascii(module)));
    blk.model.in = in_rows; blk.model.in2 = in_cols; blk.model.intyp = ones(in_rows);
    blk.model.out = out_rows; blk.model.out2 = out_cols; blk.model.outtyp = ones(out_rows);
endfunction
function scs_m = two_input_diagram(blk)
    // Sources of the sizes the block's ports have.
    r = blk.model.in; c = blk.model.in2;
    blocks = list(lum_clock(), normal_source(r(1), c(1), 31), normal_source(r(2), c(2), 37), blk, sink("Z"));
    links = [1 1 2 1 5; 1 1 3 1 5; 1 1 5 1 5; 2 1 4 1 1; 3 1 4 2 1; 4 1 5 1 1];
    scs_m = diagram(blocks, links, 0.25);
endfunction

prd = test_block("lumprod", [2; 2], [2; 2], 2, 2);
prd.model.opar($+1) = [2 2 2];
missing = test_block("lumnosuch", [2; 2], [2; 2], 2, 2);
mismatch = prd;
mismatch.model.in = [4; 4]; mismatch.model.in2 = [1; 1];
mismatch.model.opar(2) = [2 3 2];
transposed = prd;
transposed.model.in = [3; 3]; transposed.model.in2 = [2; 2];
transposed.model.opar(2) = [2 3 2];
unknown = prd;
unknown.model.ipar = [0; 0; 0; 1; 1; 1; 9; 1];
labelled = test_block("faulty_error_outputs", [2; 2], [2; 2], 2, 2);
labelled.model.label = "stage 2";
runs = list( ..
    list("a module that is not there", missing, "module ''lumnosuch'' not found"), ..
    list("an error status at start", test_block("faulty_error_start", [2; 2], [2; 2], 2, 2), "faulty_error_start: Cannot start"), ..
    list("an error status during the run", test_block("faulty_error_outputs", [2; 2], [2; 2], 2, 2), "faulty_error_outputs: Cannot compute this step"), ..
    list("a labelled block", labelled, "faulty_error_outputs ''stage 2'': Cannot compute this step"), ..
    list("ports that do not match", mismatch, "lumprod: input port 1 is 4x1, the module declares 6 element(s)"), ..
    list("ports of the right widths transposed", transposed, "lumprod: input port 1 is 3x2, the module declares 2x3"), ..
    list("an inherited dimension from no port", unknown, "lumprod: inherited dimension 1 names no parameter element or input port"), ..
    list("a module that raises an error", test_block("faulty_raises", [2; 2], [2; 2], 2, 2), "faulty_raises: Gave up in mdlOutputs"));
for c = 1:length(runs)
    row = runs(c);
    failure = simulate(two_input_diagram(row(2)));
    check(row(1) + " stops the simulation", strindex(failure, row(3)) <> [], "got: " + failure);
end

// Printing reaches the console (the driver looks for the lines).
failure = simulate(two_input_diagram(test_block("faulty_prints", [2; 2], [2; 2], 2, 2)));
check("a module that prints runs", failure == "", failure);

// And a sound block after all of these still runs.
failure = simulate(two_input_diagram(prd));
check("lumprod after the failures", failure == "" & size(Z.values, 3) == 3, failure);

// A module file cut short (an interrupted copy), then a folder, in the
// place of lumprod first on the search path (LUM_XCOS_OUT/mods): each is
// refused, in the dialog and in a simulation, rather than taken for the
// module later on the path or mapped past its end; Scilab lives on, and
// lumprod runs again once they are gone.
mods = getenv("LUM_XCOS_OUT") + "/mods";
file = mods + "/lumprod.mexa64";
mkdir(mods);
fd = mopen(getenv("LUM_XCOS_TOOLBOX") + "/modules/lumprod.mexa64", "rb");
head = mget(5000, "uc", fd);
mclose(fd);
fd = mopen(file, "wb");
mput(head, "uc", fd);
mclose(fd);
unloadable = list( ..
    list("a module file cut short", "it is cut short: 5000 bytes, where its segments need"), ..
    list("a folder named like the module", "it is a directory, not a module file"));
for c = 1:length(unloadable)
    row = unloadable(c);
    if c == 2 then
        deletefile(file);
        mkdir(file);
    end
    said = "cannot load module ''lumprod'' from " + file + ": " + row(2);
    [msg, in, out] = lumblocks_sizes("lumprod", [], [2 2 2]);
    check(row(1) + ": the dialog says so", strindex(msg, said) <> [], "got: " + msg);
    failure = simulate(two_input_diagram(prd));
    check(row(1) + " stops the simulation", strindex(failure, said) <> [], "got: " + failure);
end
rmdir(file);
failure = simulate(two_input_diagram(prd));
check("lumprod once they are gone", failure == "" & size(Z.values, 3) == 3, failure);

// The options lumblocks_sizes takes: none of another block's, and each a
// whole number in its range.
msg = lumblocks_sizes("lumprod", [1 0 0], [2 2 2]);
check("lumprod refuses the options on outputs", msg <> "", "accepted");
for options = list([%nan 0 0], [0 2 0], [0 0 3], [0.5 0 0], [1 1])
    refused = execstr("lumblocks_sizes(""lumfactor"", options, [3 3])", "errcatch") <> 0;
    check("lumblocks_sizes refuses the options " + sci2exp(options), refused, "accepted");
end
lum_finish();
