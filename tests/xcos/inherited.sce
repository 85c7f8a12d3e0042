// Dimensions left as -1 take the inputs' sizes, which Xcos finds when it
// compiles the diagram: one diagram with every block's dimensions
// inherited (some in part) against the same diagram with them written
// out, every output bit for bit; then what the dialog makes of -1.
exec(get_absolute_file_path("inherited.sce") + "support.sci", -1);

// Random A (4x2) and b (4x1) into LUMPSEUDO, two LUMPRODs of pinv(A) and
// b, and LUMFACTOR of A, whose k (= min(m, n)) the display of S fixes: a
// size that depends on two inherited ones is Xcos's to find from a port
// of a known size.
function [Z, Z2, P, U, S, V] = least_squares(pseudo_dims, prod_dims, prod2_dims, factor_dims)
    blocks = list(lum_clock(), normal_source(4, 2, 51), normal_source(4, 1, 53), ..
        configured(LUMPSEUDO("define"), [pseudo_dims; "1"]), configured(LUMPROD("define"), prod_dims), ..
        configured(LUMPROD("define"), prod2_dims), configured(LUMFACTOR("define"), factor_dims), ..
        configured(AFFICH_m("define"), ["[2 2]"; "1"; "1"; "1"; "10"; "6"; "1"]), ..
        sink("P"), sink("Z"), sink("R"), sink("U"), sink("S"), sink("V"));
    links = [1 1 2 1 5; 1 1 3 1 5; [ones(6, 2) (9:14)' ones(6, 1) 5 * ones(6, 1)]; 2 1 4 1 1; 4 1 5 1 1; 3 1 5 2 1; 4 1 6 1 1; 3 1 6 2 1;
        2 1 7 1 1; 7 2 8 1 1; 4 1 9 1 1; 5 1 10 1 1; 6 1 11 1 1; 7 1 12 1 1; 7 2 13 1 1; 7 3 14 1 1];
    failure = simulate(diagram(blocks, links, 0.45));
    if failure <> "" then
        error(failure);
    end
    Z2 = R;
endfunction

// The same bits: equal, and the same signs of zero.
function same = identical(a, b)
    same = size(a.time, "*") == 5 & and(size(a.values) == size(b.values)) & and(a.time == b.time);
    if same then
        same = and(a.values == b.values) & and(1 ./ a.values == 1 ./ b.values);
    end
endfunction

try
    [eZ, eZ2, eP, eU, eS, eV] = least_squares("[4 2]", "[2 4 1]", "[2 4 1]", "[4 2]");
    [iZ, iZ2, iP, iU, iS, iV] = least_squares("[-1 -1]", "[-1 -1 -1]", "[2 -1 1]", "[-1 -1]");
    failure = "";
catch
    failure = lasterror();
end
check("both diagrams simulate", failure == "", failure);
if failure == "" then
    names = ["P", "Z", "Z (in part inherited)", "U", "S", "V"];
    explicit = list(eP, eZ, eZ2, eU, eS, eV);
    inherited = list(iP, iZ, iZ2, iU, iS, iV);
    for k = 1:6
        check(names(k) + ": inherited sizes give the explicit ones'' bits", ..
            identical(explicit(k), inherited(k)), msprintf("%s against %s", sci2exp(size(inherited(k).values)), sci2exp(size(explicit(k).values))));
    end
end

// The ports the dialog gives: a symbol's negative size for each inherited
// dimension, and for every other size that depends on one (LUMFACTOR's
// k); what the module declares for the rest.
function [b, shown] = dialog(name, exprs)
    global lum_shown
    lum_shown = [];
    execstr("b = configured(" + name + "(""define""), exprs);");
    shown = lum_shown;
endfunction
global lum_shown
function message(text)
    global lum_shown
    lum_shown($+1) = strcat(text, " ");
    error("refused");
endfunction
ports = list( ..
    list("LUMPROD", "[-1 -1 -1]", [-1 -2; -2 -3], [-1 -3]), ..
    list("LUMPROD", "[2 -1 3]", [2 -1; -1 3], [2 3]), ..
    list("LUMPSEUDO", ["[-1 5]"; "1"], [-1 5], [5 -1]), ..
    list("LUMFACTOR", "[-1 -1]", [-1 -2], [-1 -3; -3 -3; -2 -3]), ..
    list("LUMFACTOR", "[6 -1]", [6 -1], [6 -2; -2 -2; -1 -2]), ..
    list("LUMFACTOR", "[6 2]", [6 2], [6 2; 2 2; 2 2]));
for c = 1:length(ports)
    row = ports(c);
    b = dialog(row(1), row(2));
    tag = row(1) + " " + strcat(row(2), " ");
    check(tag + ": input ports", and([b.model.in b.model.in2] == row(3)), sci2exp([b.model.in b.model.in2]));
    check(tag + ": output ports", and([b.model.out b.model.out2] == row(4)), sci2exp([b.model.out b.model.out2]));
end

// Refused in the dialog, with the block's name and the field: a dimension
// that is not a whole number (the module would size its ports from 2.5
// and the simulation stop), negative values other than -1, and zero (the
// module's own message).
refused = list( ..
    list("LUMPROD", "[2.5 2 2]", "LUMPROD (Dimensions [m p n]): Dimensions must be whole numbers, or -1 to take one from the input (2.5 is not)"), ..
    list("LUMFACTOR", "[-1 2.5]", "LUMFACTOR (Dimensions of the input matrix X, [m n]): Dimensions must be whole numbers, or -1 to take one from the input (2.5 is not)"), ..
    list("LUMPSEUDO", ["[-2 3]"; "1"], "LUMPSEUDO (Dimensions of the input matrix X, [m n]): Dimensions must be greater than zero, or -1 to take one from the input (-2 is not)"), ..
    list("LUMPSEUDO", ["[0 3]"; "1"], "LUMPSEUDO (Dimensions of the input matrix X, [m n]): Dimensions must be greater than zero"), ..
    list("LUMPSEUDO", ["[-1 3]"; "-1"], "LUMPSEUDO (Tolerance): Tolerance must be greater than zero"));
for c = 1:length(refused)
    row = refused(c);
    try
        [b, shown] = dialog(row(1), row(2));
    catch
        shown = lum_shown;
    end
    check(row(1) + " " + strcat(row(2), " ") + ": refused", shown == row(3), "shown: " + strcat(string(shown), " | "));
end
lum_finish();
